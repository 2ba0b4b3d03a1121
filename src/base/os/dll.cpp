#include "base/os/dll.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <mutex>

#include "base/version/file_version.h"

namespace admintool {
namespace {

constexpr std::size_t kMaxReportLength = 4177;

constinit std::atomic<dll_dump_fn_t> report_load{nullptr};

std::string VersionOf(a_dll_handle library) {
  // The loader knows where it found a library that was asked for by its bare name.
  const link_map* loaded = nullptr;
  QDFileVersion version;
  if (::dlinfo(library, RTLD_DI_LINKMAP, &loaded) == 0 && version.set_from_file(loaded->l_name)) {
    return version.as_string();
  }
  return "(Version info not available)";
}

}  // namespace

a_dll_handle UTLoadLibrary(ZString name) {
  UniqueLibrary library(::dlopen(name.c_str(), RTLD_NOW));
  const dll_dump_fn_t report = report_load.load();
  if (library && report != nullptr) {
    const std::string text =
        "Loading DLL \"" + std::string(name.c_str()) + "\", " + VersionOf(library.get());
    report(text.substr(0, kMaxReportLength).c_str());
  }
  return library.release();
}

void* UTGetProcAddress(a_dll_handle handle, ZString name) {
  return ::dlsym(handle != nullptr ? handle : RTLD_DEFAULT, name.c_str());
}

void UTUnloadLibrary(a_dll_handle handle) {
  if (handle != nullptr) ::dlclose(handle);
}

std::optional<std::string> UTGetLoadError() {
  if (const char* text = ::dlerror()) return text;
  return std::nullopt;
}

void UTDumpDllNames(dll_dump_fn_t report) { report_load.store(report); }

bool DLLLoadingMonitor::init() {
  const std::lock_guard lock(_mutex);
  if (_count == 0 && !_do_load()) return false;
  ++_count;
  return true;
}

void DLLLoadingMonitor::fini() {
  const std::lock_guard lock(_mutex);
  if (_count == 0 || --_count > 0) return;
  _do_unload();
  _clear();
  _dll = nullptr;
}

}  // namespace admintool
