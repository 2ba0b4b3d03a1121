#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "crypto/algorithm_tables.h"
#include "crypto/error.h"
#include "crypto/provider_slot.h"

namespace admintool {

// Owns one handle of a provider and forwards calls on it through the table `kTable` of its slot.
// An object belongs to one thread at a time, and is made by the environment.
template <typename Table, Table ProviderTables::*kTable>
class ProviderObject {
 public:
  ProviderObject(const DBQDCIEnvironment& env, std::shared_ptr<DBQDCIInterface> slot,
                 iface_index index)
      : _env(env), _iface(std::move(slot)), _iface_index(index) {
    _last_error.createMutex(env);
  }
  ProviderObject(const ProviderObject&) = delete;
  ProviderObject& operator=(const ProviderObject&) = delete;

  ~ProviderObject() {
    if (_handle != nullptr && table().destroy_func != nullptr) table().destroy_func(_handle);
  }

  // Obtains the handle from one of the table's creating entries.
  template <typename Entry, typename... Arguments>
  bool Open(Entry Table::*create, DBQDCIError& err, Arguments... arguments) {
    a_qdci_error error;
    if (table().*create != nullptr) _handle = (table().*create)(arguments..., &error);
    if (_handle == nullptr) _iface->TakeError(error, err);
    return _handle != nullptr;
  }

  a_qdci_version GetQDCIVersion() const { return _iface->version(); }

  // The provider's present error for this object.
  const DBQDCIError& GetLastError() {
    _last_error._CloneFrom(Forward(&Table::get_last_error_func));
    return _last_error;
  }

 protected:
  // A missing entry records QdciErrUnknown, and gives the failure value of its result type.
  template <typename Result, typename... Parameters, typename... Arguments>
  Result Forward(Result (*Table::*entry)(void*, Parameters...), Arguments... arguments) {
    if (table().*entry != nullptr) return (table().*entry)(_handle, arguments...);
    _last_error.Set(QdciErrUnknown);
    if constexpr (std::is_same_v<Result, a_qdci_result>) return QDCI_ERROR;
    if constexpr (std::is_same_v<Result, a_qdci_io_result>) return QDCI_IO_ERROR;
    return Result();
  }

  const Table& table() const { return (*_iface).*kTable; }

  const DBQDCIEnvironment& _env;
  void* _handle = nullptr;
  std::shared_ptr<DBQDCIInterface> _iface;
  iface_index _iface_index;
  DBQDCIError _last_error;
};

}  // namespace admintool
