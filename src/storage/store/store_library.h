// Where the page format of a store version comes from.
#pragma once

#include <admintool/files.h>

#include <cstdint>

#include "base/os/dll.h"
#include "base/thread/mutex.h"
#include "storage/store/tool_support.h"

namespace admintool {

// A source of page formats: built in, or a library that stays loaded while any file uses it.
class StoreIF {
 public:
  // The process's source for that version.
  static StoreIF& For(a_db_store_version version);

  // FILE_NO_DLL_LOAD and FILE_NO_DLL_ENTRY leave nothing to release.
  a_db_file_result Acquire();
  void Release();

  // Between the two. Null on failure.
  IQDToolSupport* Create(IQDTools& tools) const { return new_ts(&tools); }

 private:
  StoreIF(const char* library, NewToolSupport* built_in) : dll_name(library), new_ts(built_in) {}

  const char* dll_name;  // null when built in
  NewToolSupport* new_ts;
  uint32_t ref = 0;
  a_dll_handle handle = nullptr;
  Mutex mutex_;
};

}  // namespace admintool
