#pragma once

#include <string>

#include "base/os/dll.h"
#include "crypto/error.h"
#include "crypto/qdci.h"

namespace admintool {

// What to load into a slot. The numbers of RSA and ECC are the reverse of their slots'.
enum a_qdci_dll_type {
  QDCI_DLL_BASIC = 0,
  QDCI_DLL_ECC = 1,
  QDCI_DLL_RSA = 2,
  QDCI_DLL_FIPS = 3,
  QDCI_DLL_OTHER = 4,
};

// The file of a provider library; null for the built-in provider.
const char* ProviderFileName(a_qdci_dll_type type);
// The module without which the FIPS provider is not loaded.
const char* FipsModuleName();

// Whether the installation search finds the library.
bool IsInstalled(const char* library);

struct ProviderTables {
  qdci_env_iface _env_iface{};
  qdci_error_iface _error_iface{};
  qdci_stream_iface _stream_iface{};
  qdci_stream_conn_iface _conn_iface{};
  qdci_password_hasher_iface _pw_hash_iface{};
  qdci_block_hasher_iface _hash_iface{};
  qdci_block_encrypter_iface _enc_iface{};
  qdci_certificate_handler_iface _cert_iface{};
};

// One provider slot. The environment and every object made by the provider share it, so an object
// that outlives the provider finds empty tables instead of unloaded code.
class DBQDCIInterface : public ProviderTables {
 public:
  // Fills the tables, or leaves the slot empty. `dll_name_opt`, unless null, is the file to load
  // for QDCI_DLL_OTHER.
  bool Load(a_qdci_dll_type type, const char* dll_name_opt, DBQDCIError& err);

  // Has the loaded provider create its environment; unloads the provider if that fails.
  bool Start(const a_qdci_callbacks* callbacks, void* global_context, a_qdci_user_option* options,
             const char* component, DBQDCIError& err);

  // Destroys the provider's environment, if there is one, and empties the slot.
  void Unload();

  // Moves an error that the provider filled into `err`, and gives its texts back.
  void TakeError(a_qdci_error& error, DBQDCIError& err) const;

  bool loaded() const { return _loaded; }
  void* environment() const { return _qdci_env; }
  a_qdci_version version() const { return _vers; }

 private:
  bool LoadBuiltIn();
  bool LoadLibrary(const char* name, a_dbqdci_error missing, DBQDCIError& err);
  bool FillTables();
  void _clear() { static_cast<ProviderTables&>(*this) = {}; }

  void* _qdci_env = nullptr;
  bool _loaded = false;
  UniqueLibrary _dll;
  a_qdci_version _vers{};
};

}  // namespace admintool
