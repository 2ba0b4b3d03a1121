#pragma once

#include <cstdint>

#include "base/failure/exit_frame.h"
#include "base/memory/allocate.h"

namespace admintool {

// The untyped core of AccountManager.
class AccountManagerBase {
 public:
  // `fatal` is called with kOutOfMemoryStatus when `create` fails.
  void init(FATAL_RTN fatal);

  // Forgets all accounts and releases their table, as destruction does.
  void fini();

  // Adds an account and makes it active. Lack of memory and an id that exists are both fatal.
  void create(uint32_t id, void* data);

  // Removes the active account, of which there must be one, and returns its data.
  void* destroyActive();

  // These leave no account active, and give false, when there is no such account.
  bool activateAccount(uint32_t id);
  bool activateFirstAccount();

  // Indexes follow the order of the ids. One beyond the count changes nothing and gives false.
  bool activateAccountByIndex(uint32_t index);

  bool accountExists(uint32_t id) const { return Find(id) != nullptr; }

  // An account must be active.
  uint32_t getActiveId() const;
  void* getActiveData() const;

  // Without an active account these give null and do nothing.
  void* getLogGenDetails() const;
  void setLogGenDetails(void* details);

  uint32_t getCount() const { return _accounts.utilization; }
  bool isEmpty() const { return getCount() == 0; }

 private:
  struct Account {
    uint32_t _account_id;
    void* _account_data;
    void* _log_gen_details;
  };

  struct AccountArray {
    HeapPtr<Account[]> data;
    uint32_t capacity = 0;
    uint32_t utilization = 0;
  };

  Account* End() const { return _accounts.data.get() + _accounts.utilization; }
  Account* LowerBound(uint32_t id) const;
  Account* Find(uint32_t id) const;
  bool Grow();

  AccountArray _accounts;
  Account* _active_account = nullptr;
  FATAL_RTN _fatal = nullptr;
};

// Accounts sorted by a 32-bit id, one of which may be active. Each holds two pointers that remain
// the caller's: its data, and its log-generation details, which start as null.
template <typename Data, typename Details = void>
class AccountManager : public AccountManagerBase {
 public:
  AccountManager() = default;
  explicit AccountManager(FATAL_RTN fatal) { init(fatal); }

  void create(uint32_t id, Data* data) { AccountManagerBase::create(id, data); }
  Data* destroyActive() { return static_cast<Data*>(AccountManagerBase::destroyActive()); }
  Data* getActiveData() const { return static_cast<Data*>(AccountManagerBase::getActiveData()); }

  void setLogGenDetails(Details* details) { AccountManagerBase::setLogGenDetails(details); }
  Details* getLogGenDetails() const {
    return static_cast<Details*>(AccountManagerBase::getLogGenDetails());
  }
};

}  // namespace admintool
