// The interface between the library and a crypto provider: plain records and tables of functions.
// A provider, built in or loaded by name, is reached only through these tables. Any entry may be
// null. Handles are the provider's own and are released by the `destroy_func` of their table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace admintool {

using a_qdci_bool = uint8_t;
using a_qdci_byte = uint8_t;

enum a_qdci_result : int { QDCI_OK = 0, QDCI_ERROR = 1 };

enum a_qdci_io_result : int {
  QDCI_IO_OK = 0,
  QDCI_IO_ERROR = 1,
  QDCI_IO_WOULD_BLOCK = 2,
  QDCI_IO_GRACEFUL_CLOSE = 3,
};

enum a_qdci_side : int { QDCI_CLIENT = 0, QDCI_SERVER = 1 };

enum _a_dbqdci_error : uint64_t {
  QdciErrOK = 0,
  QdciErrNoMemory = 1,
  QdciErrCantFindCertFile = 2,
  QdciErrBadCertFile = 3,
  QdciErrBadCertPassword = 4,
  QdciErrNoCertificates = 5,
  QdciErrCertExpired = 6,
  QdciErrInitError = 7,
  QdciErrIOError = 8,
  QdciErrHandshakeFailed = 9,
  QdciErrWouldBlock = 10,
  QdciErrCantFindTLSDLL = 11,
  QdciErrConnectionClosed = 12,
  QdciErrBadCompany = 13,
  QdciErrBadUnit = 14,
  QdciErrBadCommonName = 15,
  QdciErrOpenSSLError = 16,
  QdciErrHandshakeTimedOut = 17,
  QdciErrMissingCertFile = 18,
  QdciErrMissingCertPassword = 19,
  QdciErrSpecifiedCertExpired = 20,
  QdciErrBadEncryptionAlgorithm = 21,
  QdciErrBadHashAlgorithm = 22,
  QdciErrBadOption = 23,
  QdciErrToolkitError = 24,
  QdciErrFipsNotAvailable = 25,
  QdciErrMissingDll = 26,
  QdciErrDllMismatch = 27,
  QdciErrOptionError = 28,
  QdciErrKeyMissing = 29,
  QdciErrMissingIdentityFile = 30,
  QdciErrFipsDisabled = 31,
  QdciErrFipsNotAvailableOnPlatform = 32,
  QdciErrFipsNotSupportedByAlgorithm = 33,
  QdciErrBadCert = 34,
  QdciErrBadECCCert = 35,
  QdciErrBadRSACert = 36,
  QdciErrKeyTooLong = 37,
  QdciErrUnknown = 38,
};
using a_dbqdci_error = _a_dbqdci_error;

struct a_qdci_version {
  uint16_t api_major;
  uint16_t api_minor;
  uint16_t impl_id;
  uint16_t impl_ver;
};
static_assert(sizeof(a_qdci_version) == 8);

// A provider must report the same in all but `impl_ver`.
inline constexpr a_qdci_version kQdciVersion = {1, 8, 0, 1};

// Whoever passes one to a provider gives it back through qdci_error_iface, which frees the texts.
struct a_qdci_error {
  uint64_t code = QdciErrOK;
  uint64_t system_code = 0;    // of the operating system or the provider's toolkit
  char** parm_list = nullptr;  // null, or texts ended by a null pointer
};

struct _a_qdci_user_option {
  const char* opt_name;
  const char* opt_value;
  a_qdci_bool used;  // set by whoever looks the option up
  _a_qdci_user_option* next;
};
using a_qdci_user_option = _a_qdci_user_option;

// Logs either a text or a block of bytes; the other is null.
using a_qdci_log_cb = a_qdci_result (*)(void* context, uint32_t level, const char* text,
                                        const a_qdci_byte* data, size_t data_length);

struct a_qdci_callbacks {
  void* (*alloc_cb)(void* context, size_t size);
  void* (*realloc_cb)(void* context, void* block, size_t size);
  void (*free_cb)(void* context, void* block);
  a_qdci_log_cb log_cb;
  uint64_t (*threadid_cb)(void* context);
  void* (*mutex_create_cb)(void* context);
  void (*mutex_destroy_cb)(void* context, void* mutex);
  void (*mutex_get_cb)(void* context, void* mutex);
  void (*mutex_give_cb)(void* context, void* mutex);
  a_qdci_result (*create_thread_cb)(void* context, void (*routine)(void*), void* argument);
};

struct qdci_env_iface {
  void* (*create_func)(const a_qdci_callbacks* callbacks, void* global_context,
                       a_qdci_user_option* options, const char* component, a_qdci_error* error);
  void (*destroy_func)(void* environment);
  a_qdci_bool (*stream_alg_func)(void* environment, const char* name);
  a_qdci_bool (*stream_alg_id_func)(void* environment, a_qdci_byte id);
  a_qdci_bool (*block_enc_alg_func)(void* environment, const char* name);
  a_qdci_bool (*block_enc_alg_id_func)(void* environment, a_qdci_byte id);
  a_qdci_bool (*block_hash_alg_func)(void* environment, const char* name);
  a_qdci_bool (*block_hash_alg_id_func)(void* environment, a_qdci_byte id);
  a_qdci_bool (*pw_hash_alg_func)(void* environment, const char* name);
  a_qdci_bool (*pw_hash_alg_id_func)(void* environment, a_qdci_byte id);
};

struct qdci_error_iface {
  void (*destroy_func)(void* environment, a_qdci_error* error);
};

// ---- Ciphers and hashers ----

// The four cipher entries work in place.
struct qdci_block_encrypter_iface {
  void* (*create_func)(void* environment, const char* name, const a_qdci_byte* key,
                       size_t key_length, a_qdci_user_option* options, a_qdci_error* error);
  void* (*create_with_id_func)(void* environment, a_qdci_byte id, const a_qdci_byte* key,
                               size_t key_length, a_qdci_user_option* options, a_qdci_error* error);
  a_qdci_byte (*get_algorithm_id_func)(void* handle);
  a_qdci_result (*encrypt_func)(void* handle, a_qdci_byte* data, size_t length, uint32_t salt);
  a_qdci_result (*decrypt_func)(void* handle, a_qdci_byte* data, size_t length, uint32_t salt);
  a_qdci_result (*encrypt_with_iv_func)(void* handle, a_qdci_byte* data, size_t length,
                                        const a_qdci_byte* iv, size_t iv_length);
  a_qdci_result (*decrypt_with_iv_func)(void* handle, a_qdci_byte* data, size_t length,
                                        const a_qdci_byte* iv, size_t iv_length);
  size_t (*get_block_size_func)(void* handle);
  a_qdci_error* (*get_last_error_func)(void* handle);
  void (*destroy_func)(void* handle);
};

struct qdci_block_hasher_iface {
  void* (*create_func)(void* environment, const char* name, a_qdci_error* error);
  void* (*create_with_id_func)(void* environment, a_qdci_byte id, a_qdci_error* error);
  a_qdci_byte (*get_algorithm_id_func)(void* handle);
  uint32_t (*get_max_hash_size_func)(void* handle);
  size_t (*get_block_size_func)(void* handle);
  a_qdci_result (*begin_hash_func)(void* handle);
  a_qdci_result (*add_data_func)(void* handle, const a_qdci_byte* data, size_t length);
  a_qdci_result (*end_hash_func)(void* handle, a_qdci_byte* output, size_t output_length);
  a_qdci_error* (*get_last_error_func)(void* handle);
  void (*destroy_func)(void* handle);
};

struct qdci_password_hasher_iface {
  void* (*create_func)(void* environment, a_qdci_error* error);
  void* (*create_with_id_func)(void* environment, a_qdci_byte id, a_qdci_error* error);
  a_qdci_byte (*get_algorithm_id_func)(void* handle);
  size_t (*get_max_hash_size_func)(void* handle);
  a_qdci_result (*hash_func)(void* handle, const a_qdci_byte* input, size_t input_length,
                             a_qdci_byte* output, size_t output_length);
  a_qdci_error* (*get_last_error_func)(void* handle);
  void (*destroy_func)(void* handle);
};

// ---- TLS ----

struct a_qdci_stream_callbacks {
  a_qdci_log_cb log_cb;
};

// The transport below a TLS connection. `write_cb` takes all the bytes or fails.
struct a_qdci_conn_callbacks {
  a_qdci_io_result (*read_cb)(void* context, a_qdci_byte* buffer, size_t length, size_t* count);
  a_qdci_io_result (*write_cb)(void* context, const a_qdci_byte* buffer, size_t length);
  a_qdci_log_cb log_cb;
  void (*blocked_io_complete_cb)(void* context);
  // On the server's side: has the last word on a client's certificate, given in DER.
  a_qdci_bool (*check_client_cert_cb)(void* context, const a_qdci_byte* certificate, size_t length);
};

// A stream holds what its connections share: the side, the identity and whom to trust.
struct qdci_stream_iface {
  void* (*create_func)(void* environment, const a_qdci_stream_callbacks* callbacks, void* context,
                       const char* name, a_qdci_error* error);
  void* (*create_with_id_func)(void* environment, const a_qdci_stream_callbacks* callbacks,
                               void* context, a_qdci_byte id, a_qdci_error* error);
  a_qdci_result (*init_func)(void* stream, a_qdci_side side, a_qdci_user_option* options);
  a_qdci_byte (*get_algorithm_id_func)(void* stream);
  void (*fini_func)(void* stream);
  a_qdci_error* (*get_last_error_func)(void* stream);
  void (*destroy_func)(void* stream);
  a_qdci_bool (*is_synchronous_func)(void* stream);
};

// The first read or write runs the handshake. A read of 0 bytes means that the peer has closed.
struct qdci_stream_conn_iface {
  void* (*create_func)(void* stream, const a_qdci_conn_callbacks* callbacks, void* context,
                       a_qdci_user_option* options, a_qdci_error* error);
  a_qdci_io_result (*read_func)(void* connection, a_qdci_byte* buffer, size_t length,
                                size_t* read_length);
  a_qdci_io_result (*write_func)(void* connection, const a_qdci_byte* buffer, size_t length);
  a_qdci_io_result (*flush_writes_func)(void* connection);
  a_qdci_error* (*get_last_error_func)(void* connection);
  void (*destroy_func)(void* connection);
};

// ---- Certificates ----

enum class CertificateField : uint32_t {
  kCountry = 1,
  kState = 2,
  kLocality = 3,
  kOrganization = 4,
  kUnit = 5,
  kCommonName = 6,
  kSerialNumber = 7,
  kValidFrom = 8,  // this and the next point to an a_qdci_datetime_field; all others to a text
  kValidUntil = 9,
  kIssuer = 10,
  kSignatureAlgorithm = 11,
  kKeyType = 12,
  kKeySize = 13,
  kAuthority = 14,  // in decimal; 0 for a certificate that may sign no others
  kPathLength = 15,
  kKeyUsage = 16,  // in decimal; bit n is the usage numbered n in X.509
};

struct a_qdci_datetime_field {
  uint32_t month;  // 1 to 12
  uint32_t day;
  uint32_t year;
  uint32_t hour;
  uint32_t minute;
  uint32_t second;
};

struct a_qdci_certificate_field {
  CertificateField name_id;
  void* value;
  a_qdci_certificate_field* next;
};

struct qdci_certificate_handler_iface {
  void* (*create_func)(void* environment, const a_qdci_byte* certificate, size_t length,
                       a_qdci_error* error);
  a_qdci_certificate_field* (*describe_func)(void* handler);
  void (*free_fields_func)(void* handler, a_qdci_certificate_field* fields);
  a_qdci_error* (*get_last_error_func)(void* handler);
  void (*destroy_func)(void* handler);
};

}  // namespace admintool
