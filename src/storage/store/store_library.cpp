#include "storage/store/store_library.h"

#include <mutex>

#include "locale/install/search.h"
#include "storage/store/built_in_support.h"

namespace admintool {
namespace {

constexpr char kOlderLibrary[] = "libpagefmtold.so";
constexpr char kEntryName[] = "NewTS";

}  // namespace

StoreIF& StoreIF::For(a_db_store_version version) {
  static StoreIF built_in(nullptr, NewTS);
  static StoreIF older(kOlderLibrary, nullptr);
  return version <= STORE_VER_90 ? older : built_in;
}

a_db_file_result StoreIF::Acquire() {
  if (dll_name == nullptr) return FILE_OKAY;
  const std::lock_guard lock(mutex_);
  if (ref == 0) {
    UniqueLibrary library(UTLoadQualifiedLibrary(dll_name));
    if (!library) return FILE_NO_DLL_LOAD;
    if (!UTGetProcAddress(library.get(), kEntryName, new_ts)) return FILE_NO_DLL_ENTRY;
    handle = library.release();
  }
  ++ref;
  return FILE_OKAY;
}

void StoreIF::Release() {
  if (dll_name == nullptr) return;
  const std::lock_guard lock(mutex_);
  if (--ref != 0) return;
  UTUnloadLibrary(handle);
  handle = nullptr;
  new_ts = nullptr;
}

}  // namespace admintool
