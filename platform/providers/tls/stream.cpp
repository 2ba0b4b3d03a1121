/*
 * Builds the OpenSSL context that a stream's connections share, and fills the function tables
 * through which the host reaches it. Create or CreateWithId makes a stream, and Init then runs
 * four steps in order: algorithms, identity, trust, demands. The first three work on the context
 * that Init has just made, and the first step to fail ends the run and leaves its code in _err.
 * Fini undoes Init and can be run again.
 */
#include "providers/tls/stream.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstdlib>

#include "crypto/options.h"
#include "providers/tls/failure.h"
#include "providers/tls/tables.h"

namespace providers {

using namespace admintool;

namespace {

constexpr const char* kIdentityOptions[] = {"identity", "identity_name", nullptr};
constexpr const char* kNameOptions[] = {"certificate_name", "name", nullptr};
constexpr const char* kCompanyOptions[] = {"certificate_company", "company", nullptr};
constexpr const char* kUnitOptions[] = {"certificate_unit", "unit", nullptr};

// A server with both kinds of certificate goes by the order of these.
#define RSA_SIGNATURES \
  "RSA-PSS+SHA256:RSA-PSS+SHA384:RSA-PSS+SHA512:RSA+SHA256:RSA+SHA384:RSA+SHA512"
#define ECC_SIGNATURES "ECDSA+SHA256:ECDSA+SHA384:ECDSA+SHA512"
constexpr char kRsaFirst[] = RSA_SIGNATURES ":" ECC_SIGNATURES;
constexpr char kEccFirst[] = ECC_SIGNATURES ":" RSA_SIGNATURES;

// The host can hand over certificates that it holds in memory.
ByteView CertificatesInMemory(a_qdci_user_option* options) {
  // Both options must be present, and both are read as hexadecimal: a size of "1000" means 4096
  // bytes. The view doesn't own the memory, so the host must keep it in place until Init returns.
  const char* address = _QDCI_getOption(options, "_trusted_certs_ptr");
  const char* size = _QDCI_getOption(options, "_trusted_certs_size");
  if (address == nullptr || size == nullptr) return {};
  return {reinterpret_cast<const uint8_t*>(std::strtoull(address, nullptr, 16)),
          std::strtoull(size, nullptr, 16)};
}

// A library for one kind of key serves its own id, and in a FIPS flavor stream_id::kRsa too; a
// kAny library serves whatever the table lists.
a_qdci_bool ServesId(void* /*environment*/, a_qdci_byte id) {
  if (kFlavor.server_key == KeyType::kAny) return FindAlgorithm(StreamAlgorithms, id) != nullptr;
  return id == kFlavor.stream_id || (kFlavor.fips && id == stream_id::kRsa);
}

a_qdci_bool ServesName(void* environment, const char* name) {
  return ServesId(environment, AlgorithmId(StreamAlgorithms, name));
}

void* CreateWithId(void* environment, const a_qdci_stream_callbacks* callbacks, void* context,
                   a_qdci_byte id, a_qdci_error* error) {
  ProviderEnv& env = AsEnvironment(environment);
  _QDCIError_Clear(*error);
  if (!ServesId(environment, id)) return Refuse(*error, env, QdciErrBadEncryptionAlgorithm);
  // The failure is recorded below through RecordFailure instead, so that the caller gets a code
  // put through StreamCode where the flavor asks for it.
  a_qdci_error ignored;
  Stream* stream = Stream::New(env, ignored, callbacks, context);
  if (stream == nullptr) RecordFailure(*error, env, QdciErrNoMemory);
  return stream;
}

void* Create(void* environment, const a_qdci_stream_callbacks* callbacks, void* context,
             const char* name, a_qdci_error* error) {
  const a_qdci_byte id = name != nullptr ? AlgorithmId(StreamAlgorithms, name) : kFlavor.stream_id;
  return CreateWithId(environment, callbacks, context, id, error);
}

}  // namespace

bool Stream::Init(a_qdci_side side, a_qdci_user_option* options) {
  // Init may run on a stream that was initialized before, so the old context and copies go first.
  // The error is reset because RecordFailure keeps an earlier one, and OpenSSL's queue is emptied
  // so that Fail doesn't report a stale cause.
  Fini();
  _QDCIError_SetError(_err, _env, QdciErrOK);
  ERR_clear_error();
  side_ = side;
  // These two chose this library.
  _QDCI_getOption(options, "tls_type");
  _QDCI_getOption(options, "fips");

  context_.reset(SSL_CTX_new(is_server() ? TLS_server_method() : TLS_client_method()));
  if (!context_) return Fail(QdciErrInitError);
  if (RestrictAlgorithms() && LoadIdentity(options) && LoadTrust(options) && KeepDemands(options)) {
    return true;
  }
  // No half-configured context is left behind. Fini leaves _err alone, so the cause can still be
  // read.
  Fini();
  return false;
}

void Stream::Fini() {
  context_.reset();
  for (const char* text : {demands_.host, demands_.name, demands_.company, demands_.unit}) {
    _QDCI_Free(_env, const_cast<char*>(text));
  }
  // With the pointers null, the Fini in the destructor doesn't free the copies a second time.
  demands_ = {};
}

bool Stream::RestrictAlgorithms() {
  SSL_CTX* const context = context_.get();
  // Without renegotiation, a write never has to read.
  SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET);
  // SSL_OP_NO_TICKET alone would still let a TLS 1.3 server send stateful tickets; a ticket count
  // of 0 stops those as well.
  bool accepted =
      SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) && SSL_CTX_set_num_tickets(context, 0);
  if (kFlavor.server_key != KeyType::kAny) {
    const char* signatures = kFlavor.server_key == KeyType::kRsa ? kRsaFirst : kEccFirst;
    accepted = accepted && SSL_CTX_set1_sigalgs_list(context, signatures);
  }
  if (kFlavor.fips) {
    // The first list governs TLS 1.2 and the second TLS 1.3, so both are needed to leave just
    // AES-GCM.
    accepted = accepted && SSL_CTX_set_cipher_list(context, "ECDHE+AESGCM") &&
               SSL_CTX_set_ciphersuites(context, "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256") &&
               SSL_CTX_set1_groups_list(context, "P-256:P-384:P-521");
  }
  return accepted || Fail(QdciErrInitError);
}

// The file holds our certificate, then those of its issuers, and somewhere the private key.
bool Stream::LoadIdentity(a_qdci_user_option* options) {
  const char* path = _QDCI_getOption(options, kIdentityOptions);
  const char* password = _QDCI_getOption(options, "identity_password");
  if (path == nullptr) return !is_server() || Fail(QdciErrMissingIdentityFile);

  const Bio file(BIO_new_file(path, "rbe"));
  if (!file) return Fail(QdciErrCantFindCertFile, path);
  const Certificate own = ReadFirstCertificate(file.get());
  if (!own) return Fail(QdciErrNoCertificates, path);
  if (X509_cmp_current_time(X509_get0_notAfter(own.get())) < 0) {
    return Fail(QdciErrSpecifiedCertExpired, path);
  }
  if (!SSL_CTX_use_certificate(context(), own.get())) return Fail(QdciErrBadCertFile, path);
  // Reading goes on where the first certificate ended, so the issuers must follow it in the file.
  while (const Certificate issuer = ReadNextCertificate(file.get())) {
    if (!SSL_CTX_add1_chain_cert(context(), issuer.get())) return Fail(QdciErrBadCertFile, path);
  }
  return LoadIdentityKey(file.get(), password);
}

// Tells an encrypted key from a missing one by whether OpenSSL asked for a password. An encrypted
// key without a password gives QdciErrMissingCertPassword, a wrong password
// QdciErrBadCertPassword, and a file with no key QdciErrBadCertFile.
bool Stream::LoadIdentityKey(BIO* file, const char* password) {
  struct Prompt {
    std::string_view password;
    bool asked = false;
  } prompt{password != nullptr ? password : ""};
  const auto answer = [](char* buffer, int size, int /*writing*/, void* context) {
    auto& self = *static_cast<Prompt*>(context);
    self.asked = true;
    return static_cast<int>(self.password.copy(buffer, size));
  };

  // The key may stand before the certificates, so the search starts from the top again. BIO_reset
  // gives 0 on success for a file, hence the test for >= 0.
  const Key key(BIO_reset(file) >= 0 ? PEM_read_bio_PrivateKey(file, nullptr, answer, &prompt)
                                     : nullptr);
  if (!key && prompt.asked) {
    return Fail(password != nullptr ? QdciErrBadCertPassword : QdciErrMissingCertPassword);
  }
  return (key && SSL_CTX_use_PrivateKey(context(), key.get()) &&
          SSL_CTX_check_private_key(context())) ||
         Fail(QdciErrBadCertFile);
}

// A client always checks its peer, by the system's authorities if it is given none. A server asks
// for a certificate only when it has been told whom to trust.
bool Stream::LoadTrust(a_qdci_user_option* options) {
  const char* path = _QDCI_getOption(options, "trusted_certificates");
  const ByteView in_memory = CertificatesInMemory(options);
  if (is_server() && path == nullptr && in_memory.data() == nullptr) return true;

  // The second flag matters to a server, which would otherwise accept a peer that sends no
  // certificate; a client ignores it.
  SSL_CTX_set_verify(context(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  // Certificates in memory win over a path. The temporary BIO lives until Trust has returned.
  if (in_memory.data() != nullptr) return Trust(OpenBytes(in_memory).get(), "_trusted_certs_ptr");
  if (path == nullptr) return SSL_CTX_set_default_verify_paths(context()) || Fail(QdciErrInitError);
  const Bio file(BIO_new_file(path, "rbe"));
  return file ? Trust(file.get(), path) : Fail(QdciErrCantFindCertFile, path);
}

// Any of these certificates may end a chain, root or not.
bool Stream::Trust(BIO* source, const char* source_name) {
  X509_STORE* store = SSL_CTX_get_cert_store(context());
  X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
  Certificate certificate = ReadFirstCertificate(source);
  if (!certificate) return Fail(QdciErrNoCertificates, source_name);
  for (; certificate; certificate = ReadNextCertificate(source)) {
    if (!X509_STORE_add_cert(store, certificate.get())) return Fail(QdciErrBadCertFile);
  }
  return true;
}

// `copied` turns false just when there was a text and its copy failed; an option left out stays
// null and is no failure.
bool Stream::KeepDemands(a_qdci_user_option* options) {
  bool copied = true;
  const auto copy = [&](const char* text) {
    const char* own = _QDCI_Strdup(_env, text);
    copied = copied && (own != nullptr || text == nullptr);
    return own;
  };
  if (!is_server()) {
    const char* host = _QDCI_getOption(options, "host");
    demands_.host = copy(host != nullptr && *host != '\0' ? host : "localhost");
  }
  demands_.name = copy(_QDCI_getOption(options, kNameOptions));
  demands_.company = copy(_QDCI_getOption(options, kCompanyOptions));
  demands_.unit = copy(_QDCI_getOption(options, kUnitOptions));
  // Init calls Fini on failure, which frees the copies that did succeed.
  return copied || Fail(QdciErrNoMemory);
}

// Takes the cause out of OpenSSL's queue and logs it even when _err already holds an earlier
// failure. The result is false, so callers can write `ok || Fail(code)`.
bool Stream::Fail(a_dbqdci_error code, const char* text) {
  const unsigned long cause = TakeToolkitError();
  const char* reason = ERR_reason_error_string(cause);
  if (log_ != nullptr && reason != nullptr) log_(log_context_, kTraceLevel, reason, nullptr, 0);
  return RecordFailure(_err, _env, code, cause, text);
}

qdci_env_iface TlsEnvironmentTable() {
  return {.create_func = QDCIEnvironment_Create,
          .destroy_func = QDCIEnvironment_Destroy,
          .stream_alg_func = ServesName,
          .stream_alg_id_func = ServesId};
}

qdci_error_iface ErrorTable() { return {QDCIError_Destroy}; }

qdci_stream_iface StreamTable() {
  return {
      .create_func = Create,
      .create_with_id_func = CreateWithId,
      .init_func =
          [](void* stream, a_qdci_side side, a_qdci_user_option* options) {
            return Stream::From(stream).Init(side, options) ? QDCI_OK : QDCI_ERROR;
          },
      .get_algorithm_id_func = [](void*) { return kFlavor.stream_id; },
      .fini_func = [](void* stream) { Stream::From(stream).Fini(); },
      .get_last_error_func = Stream::GetLastError,
      .destroy_func = Stream::Destroy,
      .is_synchronous_func = [](void*) -> a_qdci_bool { return true; },
  };
}

}  // namespace providers
