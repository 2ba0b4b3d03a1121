// Loading optional libraries by name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/text/zstring.h"
#include "base/thread/mutex.h"

namespace admintool {

// Null means not loaded.
using a_dll_handle = void*;

// Binds all symbols at once; null on failure.
a_dll_handle UTLoadLibrary(ZString name);

// Null when the symbol is missing. A null handle searches the process's global symbols.
void* UTGetProcAddress(a_dll_handle handle, ZString name);

// Looks an entry point up into a pointer of its own type. False when it is missing.
template <typename Function>
bool UTGetProcAddress(a_dll_handle handle, ZString name, Function*& entry) {
  entry = reinterpret_cast<Function*>(UTGetProcAddress(handle, name));
  return entry != nullptr;
}

// Ignores null.
void UTUnloadLibrary(a_dll_handle handle);

// The loader's text for this thread's last failure. Asking clears it.
std::optional<std::string> UTGetLoadError();

// Sets the function that is told the name and version of every library loaded; null for none.
using dll_dump_fn_t = void (*)(const char* text);
void UTDumpDllNames(dll_dump_fn_t report);

struct LibraryUnloader {
  void operator()(a_dll_handle handle) const { UTUnloadLibrary(handle); }
};

// Owns the result of UTLoadLibrary.
using UniqueLibrary = std::unique_ptr<void, LibraryUnloader>;

// Loads a library for its first user and unloads it after its last. A derived class says how; its
// three hooks run under the monitor's lock. Destroying the monitor does not unload.
class DLLLoadingMonitor {
 public:
  DLLLoadingMonitor() = default;
  DLLLoadingMonitor(const DLLLoadingMonitor&) = delete;
  DLLLoadingMonitor& operator=(const DLLLoadingMonitor&) = delete;
  virtual ~DLLLoadingMonitor() = default;

  // False when loading failed; the next call tries again.
  virtual bool init();
  // Pairs with a successful init.
  virtual void fini();

  a_dll_handle dll() const { return _dll; }

 protected:
  // Forgets the entry points.
  virtual void _clear() {}
  // Loads the library into `_dll` and looks up its entry points.
  virtual bool _do_load() { return true; }
  virtual void _do_unload() {}

  a_dll_handle _dll = nullptr;

 private:
  std::uint32_t _count = 0;
  Mutex _mutex;
};

}  // namespace admintool
