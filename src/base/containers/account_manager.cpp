#include "base/containers/account_manager.h"

#include <algorithm>

#include "base/failure/assertion.h"

namespace admintool {
namespace {

constexpr uint32_t kInitialCapacity = 1024;

}  // namespace

void AccountManagerBase::init(FATAL_RTN fatal) {
  fini();
  _fatal = fatal;
  Grow();  // If this fails, the first `create` tries again.
}

void AccountManagerBase::fini() {
  _accounts = {};
  _active_account = nullptr;
}

void AccountManagerBase::create(uint32_t id, void* data) {
  _active_account = nullptr;
  if (accountExists(id) || (_accounts.utilization == _accounts.capacity && !Grow())) {
    _fatal(kOutOfMemoryStatus);
    return;
  }
  Account* place = LowerBound(id);
  std::copy_backward(place, End(), End() + 1);
  ++_accounts.utilization;
  *place = {id, data, nullptr};
  _active_account = place;
}

void* AccountManagerBase::destroyActive() {
  void* data = getActiveData();
  std::copy(_active_account + 1, End(), _active_account);
  --_accounts.utilization;
  _active_account = nullptr;
  return data;
}

bool AccountManagerBase::activateAccount(uint32_t id) {
  _active_account = Find(id);
  return _active_account != nullptr;
}

bool AccountManagerBase::activateFirstAccount() {
  _active_account = nullptr;
  return activateAccountByIndex(0);
}

bool AccountManagerBase::activateAccountByIndex(uint32_t index) {
  if (index >= getCount()) return false;
  _active_account = &_accounts.data[index];
  return true;
}

uint32_t AccountManagerBase::getActiveId() const {
  UT_ASSERT(_active_account != nullptr);
  return _active_account->_account_id;
}

void* AccountManagerBase::getActiveData() const {
  UT_ASSERT(_active_account != nullptr);
  return _active_account->_account_data;
}

void* AccountManagerBase::getLogGenDetails() const {
  return _active_account != nullptr ? _active_account->_log_gen_details : nullptr;
}

void AccountManagerBase::setLogGenDetails(void* details) {
  if (_active_account != nullptr) _active_account->_log_gen_details = details;
}

AccountManagerBase::Account* AccountManagerBase::LowerBound(uint32_t id) const {
  return std::partition_point(_accounts.data.get(), End(),
                              [id](const Account& account) { return account._account_id < id; });
}

AccountManagerBase::Account* AccountManagerBase::Find(uint32_t id) const {
  Account* account = LowerBound(id);
  return account != End() && account->_account_id == id ? account : nullptr;
}

bool AccountManagerBase::Grow() {
  const size_t capacity = std::max<size_t>(kInitialCapacity, size_t{_accounts.capacity} * 2);
  if (capacity > UINT32_MAX || !Reallocate(_accounts.data, capacity)) return false;
  _accounts.capacity = static_cast<uint32_t>(capacity);
  return true;
}

}  // namespace admintool
