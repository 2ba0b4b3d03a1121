// How a running plan and the callbacks that SQLite makes into the engine find each other.
#pragma once

#include <sqlite3.h>

#include <new>
#include <span>

#include "dbserver/query/plan.h"

namespace dbserver {

// One run of a plan.
struct Execution {
  Frame& frame;
  Status failure;  // of a callback; SQLite itself learns only that there was one
};

// What the pointer parameter of a call, a fold or a row source points to.
struct BoundSlot {
  static constexpr const char* kPointerType = "slot";

  static BoundSlot& From(sqlite3_value* pointer) {
    return *static_cast<BoundSlot*>(sqlite3_value_pointer(pointer, kPointerType));
  }

  // Runs a callback's work and tells whether it succeeded. No exception may cross SQLite.
  template <typename Work>
  bool Attempt(const Work& work) const noexcept {
    static const Status kOutOfMemory = Fail(Code::kOutOfMemory, "The server is out of memory.");
    Status status;
    try {
      status = work();
    } catch (const std::bad_alloc&) {
      status = kOutOfMemory;
    }
    if (execution->failure.ok()) execution->failure = status;
    return status.ok();
  }

  const Slot* slot = nullptr;
  Execution* execution = nullptr;
};

// The values behind the pointer.
Row ReadArguments(sqlite3_value** arguments, std::span<const Type> types);

// What a table-valued function may take and give.
inline constexpr size_t kMaxSourceArguments = 15;
inline constexpr size_t kMaxSourceColumns = 1000;

// These give SQLite's result code.
int RegisterCalls(sqlite3* db);
int RegisterFold(sqlite3* db);
int RegisterRowSource(sqlite3* db);

}  // namespace dbserver
