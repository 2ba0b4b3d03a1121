#include "crypto/provider_slot.h"

#include <utility>

#include "crypto/provider/built_in.h"
#include "locale/install/search.h"

namespace admintool {
namespace {

enum class Need { kRequired, kOptional };

template <typename Table>
bool FillTable(a_dll_handle library, const char* entry_name, Table& table, Need need) {
  a_qdci_result (*entry)(Table*) = nullptr;
  if (!UTGetProcAddress(library, entry_name, entry)) return need == Need::kOptional;
  return entry(&table) == QDCI_OK;
}

// The vendor's module, on which the FIPS provider rests.
constexpr char kFipsModule[] = "libsbgse2.so";

bool IsCompatible(const a_qdci_version& version) {
  return version.api_major == kQdciVersion.api_major &&
         version.api_minor == kQdciVersion.api_minor && version.impl_id == kQdciVersion.impl_id;
}

}  // namespace

bool IsInstalled(const char* library) { return !LS_QualifyQuenFile(kLibraryFile, library).empty(); }

const char* FipsModuleName() { return kFipsModule; }

const char* ProviderFileName(a_qdci_dll_type type) {
  static constexpr const char* kNames[] = {nullptr, "libcryptecc.so", "libcryptrsa.so",
                                           "libcryptfips.so", "libcryptstub.so"};
  return kNames[type];
}

bool DBQDCIInterface::Load(a_qdci_dll_type type, const char* dll_name_opt, DBQDCIError& err) {
  if (_loaded) return true;
  if (type == QDCI_DLL_BASIC) {
    _loaded = LoadBuiltIn();
  } else if (type == QDCI_DLL_FIPS && IsInstalled(ProviderFileName(type)) &&
             !IsInstalled(kFipsModule)) {
    err.Set(QdciErrFipsNotAvailable, kFipsModule);
  } else {
    const bool named = type == QDCI_DLL_OTHER && dll_name_opt != nullptr;
    _loaded = LoadLibrary(named ? dll_name_opt : ProviderFileName(type),
                          type == QDCI_DLL_FIPS ? QdciErrFipsNotAvailable : QdciErrMissingDll, err);
  }
  if (!_loaded) Unload();
  return _loaded;
}

bool DBQDCIInterface::LoadBuiltIn() {
  _vers = kQdciVersion;
  return built_in::QDCIGetEnvIface(&_env_iface) == QDCI_OK &&
         built_in::QDCIGetErrorIface(&_error_iface) == QDCI_OK &&
         built_in::QDCIGetPasswordHasherIface(&_pw_hash_iface) == QDCI_OK &&
         built_in::QDCIGetBlockHasherIface(&_hash_iface) == QDCI_OK &&
         built_in::QDCIGetBlockEncrypterIface(&_enc_iface) == QDCI_OK;
}

bool DBQDCIInterface::LoadLibrary(const char* name, a_dbqdci_error missing, DBQDCIError& err) {
  const std::string path = LS_QualifyQuenFile(kLibraryFile, name);
  if (!path.empty()) _dll.reset(UTLoadLibrary(path));

  a_qdci_version (*get_version)() = nullptr;
  if (_dll && UTGetProcAddress(_dll.get(), "QDCIGetVersion", get_version) &&
      UTGetProcAddress(_dll.get(), "QDCIGetEnvIface") != nullptr &&
      UTGetProcAddress(_dll.get(), "QDCIGetErrorIface") != nullptr) {
    _vers = get_version();
    if (!IsCompatible(_vers)) {
      err.Set(QdciErrDllMismatch, path.c_str());
      return false;
    }
    if (FillTables()) return true;
  }
  err.Set(missing, name);
  return false;
}

bool DBQDCIInterface::FillTables() {
  using enum Need;
  const a_dll_handle dll = _dll.get();
  return FillTable(dll, "QDCIGetEnvIface", _env_iface, kRequired) &&
         FillTable(dll, "QDCIGetErrorIface", _error_iface, kRequired) &&
         FillTable(dll, "QDCIGetStreamIface", _stream_iface, kOptional) &&
         FillTable(dll, "QDCIGetStreamConnIface", _conn_iface, kOptional) &&
         FillTable(dll, "QDCIGetPasswordHasherIface", _pw_hash_iface, kOptional) &&
         FillTable(dll, "QDCIGetBlockHasherIface", _hash_iface, kOptional) &&
         FillTable(dll, "QDCIGetBlockEncrypterIface", _enc_iface, kOptional) &&
         FillTable(dll, "QDCIGetCertificateHandlerIface", _cert_iface, kOptional);
}

bool DBQDCIInterface::Start(const a_qdci_callbacks* callbacks, void* global_context,
                            a_qdci_user_option* options, const char* component, DBQDCIError& err) {
  a_qdci_error error;
  if (_env_iface.create_func != nullptr) {
    _qdci_env = _env_iface.create_func(callbacks, global_context, options, component, &error);
  }
  if (_qdci_env != nullptr) return true;
  TakeError(error, err);
  Unload();
  return false;
}

void DBQDCIInterface::Unload() {
  void* const environment = std::exchange(_qdci_env, nullptr);
  if (environment != nullptr && _env_iface.destroy_func != nullptr) {
    _env_iface.destroy_func(environment);
  }
  _clear();
  _dll.reset();
  _loaded = false;
}

void DBQDCIInterface::TakeError(a_qdci_error& error, DBQDCIError& err) const {
  err._CloneFrom(&error);
  if (!err.isError()) err.SetCode(QdciErrUnknown);  // the provider failed without saying why
  // Texts are freed through the provider's environment, so there are none to free without one.
  if (_qdci_env != nullptr && _error_iface.destroy_func != nullptr) {
    _error_iface.destroy_func(_qdci_env, &error);
  }
}

}  // namespace admintool
