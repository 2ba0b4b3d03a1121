// The environment's life and its slots. What it creates is in creation.cpp.
#include "crypto/environment.h"

#include <new>

#include "base/memory/allocate.h"
#include "base/os/cpuid.h"
#include "base/os/environment.h"
#include "crypto/options.h"
#include "locale/install/search.h"

namespace admintool {
namespace {

// Indexed by iface_index, so the order must follow that enumeration.
constexpr a_qdci_dll_type kTypeOfSlot[] = {QDCI_DLL_BASIC, QDCI_DLL_RSA, QDCI_DLL_ECC,
                                           QDCI_DLL_FIPS, QDCI_DLL_OTHER};

void* qdci_alloc(void* /*context*/, size_t size) { return ut_alloc(size); }
void* qdci_realloc(void* /*context*/, void* block, size_t size) { return ut_realloc(block, size); }
void qdci_free(void* /*context*/, void* block) { ut_free(block); }
a_qdci_result qdci_log(void*, uint32_t, const char*, const a_qdci_byte*, size_t) { return QDCI_OK; }

}  // namespace

constinit const a_qdci_callbacks qdci_callbacks = {qdci_alloc, qdci_realloc, qdci_free, qdci_log};

DBQDCIEnvironment QDCIEnv(&qdci_callbacks, nullptr);

DBQDCIEnvironment::DBQDCIEnvironment(const a_qdci_callbacks* callbacks, void* global_context)
    : _use_stub(ut_getenv2("VQ_USE_QDCI_STUB") != nullptr),
      _qdci_callbacks(callbacks),
      _global_context(global_context) {}

a_qdci_result DBQDCIEnvironment::Init(bool fipsmode, const char* component,
                                      a_qdci_user_option* options, DBQDCIError& err) {
  // Init may be called again; the providers of the previous run are unloaded first.
  Fini();
  _fips_mode = fipsmode;
  // The FIPS entry is chained in front of the caller's options, so that in FIPS mode
  // _loadInterface can pass both as one list.
  _options = _fips_opt.next = options;
  try {
    _component = component != nullptr ? component : "";
    _dll_name_opt.reset();
    if (const char* name = _QDCI_getOption(options, "dll_name")) _dll_name_opt = name;
    for (auto& slot : _interfaces) slot = std::make_shared<DBQDCIInterface>();
    // Only this provider starts now, from the settings stored above; the others wait for their
    // first use.
    if (_loadInterface(fipsmode ? FIPS_IFACE : STATIC_IFACE, err)) return QDCI_OK;
  } catch (const std::bad_alloc&) {
    err.Set(QdciErrNoMemory);
  }
  // A failed start leaves the slots empty, so later loads fail with QdciErrUnknown instead of
  // meeting a half-started environment.
  Fini();
  return QDCI_ERROR;
}

void DBQDCIEnvironment::Fini() {
  for (auto& slot : _interfaces) {
    // Someone may still hold the slot through _getInterface, so dropping the pointer alone might
    // not unload the library.
    if (slot) slot->Unload();
    slot.reset();
  }
}

bool DBQDCIEnvironment::_loadInterface(iface_index index, DBQDCIError& err) {
  const auto fail = [&](a_dbqdci_error code) {
    err.Set(code);
    return false;
  };
  // The cast turns a negative index into a huge one, so one comparison checks both ends.
  if (static_cast<size_t>(index) >= _interfaces.size()) return fail(QdciErrBadEncryptionAlgorithm);
  if (!_interfaces[index]) return fail(QdciErrUnknown);
  // This comes before the test for a loaded slot, so after disableFIPS even a FIPS provider that
  // already runs is refused here.
  if (index == FIPS_IFACE && _fips_disabled) return fail(QdciErrFipsDisabled);

  DBQDCIInterface& slot = *_interfaces[index];
  if (slot.loaded()) return true;
  // Start needs the loaded library, so it runs only when Load has succeeded.
  return slot.Load(kTypeOfSlot[index], _dll_name_opt ? _dll_name_opt->c_str() : nullptr, err) &&
         slot.Start(_qdci_callbacks, _global_context, _fips_mode ? &_fips_opt : _options,
                    _component.c_str(), err);
}

std::shared_ptr<DBQDCIInterface> DBQDCIEnvironment::_getInterface(iface_index index) const {
  return static_cast<size_t>(index) < _interfaces.size() ? _interfaces[index] : nullptr;
}

std::unique_ptr<DBQDCIBaseMutex> DBQDCIEnvironment::createMutex() const {
  return std::make_unique<DBQDCIMutex>(_qdci_callbacks, _global_context);
}

bool DBQDCIEnvironment::IsRSAAvailable() { return IsInstalled(GetRSADLLName()); }
bool DBQDCIEnvironment::IsECCAvailable() { return IsInstalled(GetECCDLLName()); }
bool DBQDCIEnvironment::IsAESNIAvailable() { return IsAESNISupported(); }

bool DBQDCIEnvironment::IsFIPSAvailable() {
  // The provider's own file is not enough; the separate FIPS module must be installed too.
  return IsInstalled(GetFIPSDLLName()) && IsInstalled(FipsModuleName());
}

}  // namespace admintool
