// The crypto environment: five provider slots, and the objects that their providers make.
//
//   DBQDCIError err;
//   auto cipher = QDCIEnv.CreateBlockEncrypter("AES256", AsBytes(key), nullptr, err);
//   if (!cipher) return Report(err.GetString(OSLangString));
//
// Nothing here takes a lock: start and stop an environment, and make the first use of each
// provider library, while no other thread uses it. Destroy every object before Fini.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "crypto/algorithm_tables.h"
#include "crypto/error.h"
#include "crypto/objects/block_encrypter.h"
#include "crypto/objects/certificate_handler.h"
#include "crypto/objects/hashers.h"
#include "crypto/objects/tls_stream.h"
#include "crypto/provider_slot.h"

namespace admintool {

class c_encrypt_level;

class DBQDCIEnvironment {
 public:
  // When the variable VQ_USE_QDCI_STUB exists at this moment, every cipher, hasher and stream will
  // come from the provider of OTHER_IFACE.
  DBQDCIEnvironment(const a_qdci_callbacks* callbacks, void* global_context);
  DBQDCIEnvironment(const DBQDCIEnvironment&) = delete;
  DBQDCIEnvironment& operator=(const DBQDCIEnvironment&) = delete;
  virtual ~DBQDCIEnvironment() = default;

  // Starts the built-in provider, or in FIPS mode the FIPS one. `options` must last until Fini;
  // "dll_name" among them names the library of OTHER_IFACE.
  a_qdci_result Init(bool fipsmode, const char* component, a_qdci_user_option* options,
                     DBQDCIError& err);
  void Fini();

  // Each of these clears `err`, and gives null with the cause there when it fails.

  // A null name means AES-128. `key` is a pass phrase, or with the option format=raw the key
  // itself; a view of nothing (null data) is QdciErrKeyMissing, while an empty text is a key.
  virtual std::unique_ptr<DBQDCIBlockEncrypter> CreateBlockEncrypter(const char* algorithm,
                                                                     ByteView key,
                                                                     a_qdci_user_option* options,
                                                                     DBQDCIError& err);
  virtual std::unique_ptr<DBQDCIBlockEncrypter> CreateBlockEncrypterWithID(
      a_qdci_byte alg_id, ByteView key, a_qdci_user_option* options, DBQDCIError& err);
  virtual std::unique_ptr<DBQDCIBlockHasher> CreateBlockHasher(const char* algorithm,
                                                               DBQDCIError& err);
  virtual std::unique_ptr<DBQDCIBlockHasher> CreateBlockHasherWithID(a_qdci_byte id,
                                                                     DBQDCIError& err);
  virtual std::unique_ptr<DBQDCIPasswordHasher> CreatePasswordHasher(DBQDCIError& err);
  virtual std::unique_ptr<DBQDCIPasswordHasher> CreatePasswordHasherWithID(a_qdci_byte id,
                                                                           DBQDCIError& err);

  std::unique_ptr<DBQDCIStream> CreateStreamWithID(const a_qdci_stream_callbacks* cb,
                                                   void* stream_context, a_qdci_byte id,
                                                   DBQDCIError& err);
  std::unique_ptr<DBQDCIStream> CreateStream(const a_qdci_stream_callbacks* cb,
                                             void* stream_context, const char* stream_name,
                                             DBQDCIError& err);
  std::unique_ptr<DBQDCIStream> CreateStream(const a_qdci_stream_callbacks* cb,
                                             void* stream_context, const c_encrypt_level& enc,
                                             DBQDCIError& err);

  // `certificate` is PEM or DER. The descriptions are written with `langstr`.
  std::unique_ptr<DBQDCICertificateHandler> CreateCertificateHandler(
      ByteView certificate, const UTLangStringBase& langstr, DBQDCIError& err);

  // Whether a provider serves the level's algorithm; if so, the level gets that provider's number.
  bool ValidateStreamEncryption(c_encrypt_level& encryption, DBQDCIError& err);

  // These load the provider in order to ask it.
  bool IsBlockEncrypterAlgorithmSupported(a_qdci_byte id);
  bool IsBlockEncrypterAlgorithmSupported(const char* name);
  bool IsBlockHasherAlgorithmSupported(a_qdci_byte id);
  bool IsBlockHasherAlgorithmSupported(const char* name);
  bool IsStreamAlgorithmSupported(a_qdci_byte id);
  bool IsStreamAlgorithmSupported(const char* name);

  // These only look for the files.
  static bool IsRSAAvailable();
  static bool IsECCAvailable();
  static bool IsFIPSAvailable();
  static bool IsAESNIAvailable();

  static const char* GetRSADLLName() { return ProviderFileName(QDCI_DLL_RSA); }
  static const char* GetECCDLLName() { return ProviderFileName(QDCI_DLL_ECC); }
  static const char* GetFIPSDLLName() { return ProviderFileName(QDCI_DLL_FIPS); }
  a_qdci_version GetQDCIVersion() const { return kQdciVersion; }

  void disableFIPS() { _fips_disabled = true; }
  std::unique_ptr<DBQDCIBaseMutex> createMutex() const;

  // Makes sure that the slot has its provider, started.
  bool _loadInterface(iface_index index, DBQDCIError& err);
  // Null for an index out of range, and while the environment is stopped.
  std::shared_ptr<DBQDCIInterface> _getInterface(iface_index index) const;

 private:
  using Route = std::optional<iface_index>;  // nothing for an unknown algorithm

  Route RouteFor(const a_qdci_algorithm* row, bool fips) const;
  Route RouteForHash(const a_qdci_algorithm* row) const;
  iface_index RouteForDefault(iface_index slot) const { return _use_stub ? OTHER_IFACE : slot; }

  template <typename Object, typename Entry, typename... Arguments>
  std::unique_ptr<Object> Create(Route route, a_dbqdci_error unknown, Entry entry, DBQDCIError& err,
                                 Arguments... arguments);
  template <typename Entry, typename Algorithm>
  bool Supports(Route route, Entry query, Algorithm algorithm);

  bool _fips_mode = false;
  a_qdci_user_option _fips_opt{"FIPS", "YES", /*used=*/true, nullptr};
  bool _fips_disabled = false;
  bool _use_stub;
  std::optional<std::string> _dll_name_opt;
  std::array<std::shared_ptr<DBQDCIInterface>, MAX_IFACE_INDEX + 1> _interfaces;
  const a_qdci_callbacks* _qdci_callbacks;
  void* _global_context;
  std::string _component;
  a_qdci_user_option* _options = nullptr;
};

// Memory from the allocation family, a log that discards, and no mutexes.
extern const a_qdci_callbacks qdci_callbacks;

// The environment of the process, on those callbacks. It is unusable until its Init.
extern DBQDCIEnvironment QDCIEnv;

}  // namespace admintool
