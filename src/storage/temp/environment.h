// How the temporary page store reports. It never returns an error: every failure ends in the user's
// fatal routine, after a message where there is one. Nothing in the store is locked, so a cache and
// all that is built on it belong to one thread at a time.
#pragma once

#include <new>

#include "base/failure/exit_frame.h"
#include "base/types.h"

namespace admintool {

class UTLangStringBase;

// What the fatal routine is called with.
enum class StoreFailure { kOperation = 1, kTemporaryFile = 3, kOutOfMemory = kOutOfMemoryStatus };

// Filled by the user of the store and shared by all its objects, which it must outlive.
struct VEnvironment {
  MSG_CALLBACK _msg_rtn = nullptr;
  MSG_CALLBACK _error_rtn = nullptr;
  MSG_CALLBACK _log_rtn = nullptr;
  MSG_CALLBACK _warn_rtn = nullptr;
  FATAL_RTN _fatal_rtn = suicide;
  bool _debug_mode = false;
  const UTLangStringBase* _ls = nullptr;  // null for OSLangString

  const UTLangStringBase& strings() const;

  // Calls the fatal routine and, should that return, leaves the exit frame itself.
  [[noreturn]] void Fatal(StoreFailure failure) const;

  // Runs `allocate`, for which lack of memory is fatal.
  template <typename Allocate>
  decltype(auto) Allocating(Allocate&& allocate) const {
    try {
      return allocate();
    } catch (const std::bad_alloc&) {
      Fatal(StoreFailure::kOutOfMemory);
    }
  }
};

}  // namespace admintool
