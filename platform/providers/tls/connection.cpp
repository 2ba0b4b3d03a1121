// One TLS connection. OpenSSL works on memory buffers alone, under `engine_`; the bytes travel
// between those buffers and the transport outside that lock, so a blocked read holds up no write.
#include <openssl/err.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "providers/tls/failure.h"
#include "providers/tls/peer_check.h"
#include "providers/tls/stream.h"
#include "providers/tls/tables.h"

namespace providers {

using namespace admintool;

namespace {

constexpr size_t kSliceSize = 64 * 1024;             // of plain text, encrypted at a time
// A slice becomes four records of at most 16 KiB, and their headers and tags fit in the extra 1024
// bytes, so one transport write can carry it.
constexpr size_t kTransferSize = kSliceSize + 1024;  // with room for the records' overhead

// `engine_` is the innermost lock, taken under `handshake_` or `sending_`, and it is not
// recursive. It is released around the transport's read and write callbacks, but the log and
// certificate callbacks can run while it is held, so they must not call back into the connection.
class Connection : public HandleObject<Connection> {
 public:
  Connection(ProviderEnv& env, const Stream& stream, const a_qdci_conn_callbacks& transport,
             void* context)
      : HandleObject(env), stream_(stream), transport_(transport), context_(context) {}
  ~Connection();

  bool Open();
  a_qdci_io_result Read(MutableByteView buffer, size_t& count);
  a_qdci_io_result Write(ByteView bytes);

 private:
  enum class Step { kDone, kNeedsInput, kPeerClosed, kFailed };

  template <typename Operation>
  Step Run(Operation operation, a_dbqdci_error failure);
  a_qdci_io_result Handshake();
  a_qdci_io_result Receive();
  bool Send();
  static int Verify(int trusted, X509_STORE_CTX* chain);
  bool Accepts(X509* peer);
  void Trace(const char* text) const;
  a_qdci_io_result Fail(a_dbqdci_error code);

  // Held by reference, so the stream must outlive its connections.
  const Stream& stream_;
  const a_qdci_conn_callbacks transport_;
  void* const context_;

  std::mutex handshake_;  // whoever comes first runs the handshake, and the other waits
  std::mutex sending_;    // keeps records in order, and guards `outgoing_`
  std::mutex engine_;     // guards `ssl_` and the error record
  Owned<SSL, SSL_free> ssl_;
  std::atomic<bool> established_ = false;
  std::atomic<bool> failed_ = false;
  std::atomic<bool> peer_closed_ = false;
  // No mutex guards this buffer once the handshake is over, so only one thread may read at a time.
  uint8_t incoming_[kTransferSize];
  uint8_t outgoing_[kTransferSize];
};

// Tells the peer that the connection ends, unless it never began, has failed or was closed by the
// peer. `ssl_` is used here without a lock, so no other call may still be running.
Connection::~Connection() {
  if (!established_ || failed_ || peer_closed_) return;
  SSL_shutdown(ssl_.get());
  ERR_clear_error();
  Send();
}

bool Connection::Open() {
  if (stream_.context() != nullptr) ssl_.reset(SSL_new(stream_.context()));
  Bio in(BIO_new(BIO_s_mem()));
  Bio out(BIO_new(BIO_s_mem()));
  if (!ssl_ || !in || !out) return false;
  SSL* const ssl = ssl_.get();
  // The SSL object takes over both BIOs, so they are released only after all three allocations
  // have been checked.
  SSL_set_bio(ssl, in.release(), out.release());
  SSL_set_app_data(ssl, this);
  // Keeps the verify mode of the context and adds only the callback, which finds this object
  // through the app data.
  SSL_set_verify(ssl, SSL_get_verify_mode(ssl), Verify);
  if (stream_.is_server()) {
    SSL_set_accept_state(ssl);
    return true;
  }
  SSL_set_connect_state(ssl);
  const char* host = stream_.demands().host;
  // The server name extension carries host names only, so an IP address is not sent.
  return IsIpAddress(host) || SSL_set_tlsext_host_name(ssl, host);
}

// Alternates between decrypting and fetching a block, because one block may hold only part of a
// record. The call returns as soon as some plain text is there, which may be less than the buffer
// holds.
a_qdci_io_result Connection::Read(MutableByteView buffer, size_t& count) {
  count = 0;
  a_qdci_io_result result = Handshake();
  while (result == QDCI_IO_OK && !buffer.empty() && !peer_closed_) {
    const auto read = [&](SSL* ssl) {
      return SSL_read_ex(ssl, buffer.data(), buffer.size(), &count);
    };
    const Step step = Run(read, QdciErrIOError);
    if (step == Step::kDone) break;
    if (step == Step::kFailed) return QDCI_IO_ERROR;
    result = step == Step::kNeedsInput ? Receive() : QDCI_IO_GRACEFUL_CLOSE;
    // The end of the connection is reported as success with a count of 0, and the flag makes later
    // reads answer the same without asking the transport.
    if (result == QDCI_IO_GRACEFUL_CLOSE) {
      peer_closed_ = true;
      return QDCI_IO_OK;
    }
  }
  return result;
}

a_qdci_io_result Connection::Write(ByteView bytes) {
  if (const a_qdci_io_result result = Handshake(); result != QDCI_IO_OK) return result;
  // The peer expects records in the order of their encryption, so the lock covers both encrypting
  // and sending.
  const std::lock_guard lock(sending_);
  while (!bytes.empty()) {
    size_t taken = 0;
    const auto write = [&](SSL* ssl) {
      return SSL_write_ex(ssl, bytes.data(), std::min(bytes.size(), kSliceSize), &taken);
    };
    if (Run(write, QdciErrIOError) != Step::kDone) return Fail(QdciErrConnectionClosed);
    // Sending after each slice keeps the engine's buffer small: 150 KiB goes out as 64, 64 and 22
    // KiB.
    if (!Send()) return Fail(QdciErrIOError);
    bytes = bytes.subspan(taken);
  }
  return QDCI_IO_OK;
}

template <typename Operation>
Connection::Step Connection::Run(Operation operation, a_dbqdci_error failure) {
  const std::lock_guard lock(engine_);
  // SSL_get_error also looks at the thread's error queue, where an old entry would turn a mere
  // wait for input into a failure.
  ERR_clear_error();
  const int outcome = SSL_get_error(ssl_.get(), operation(ssl_.get()));
  if (outcome == SSL_ERROR_NONE) return Step::kDone;
  if (outcome == SSL_ERROR_WANT_READ) return Step::kNeedsInput;
  if (outcome == SSL_ERROR_ZERO_RETURN) return Step::kPeerClosed;

  // Every other outcome is final. A wait for output is not expected, since a memory BIO grows to
  // take what is written.
  const unsigned long cause = TakeToolkitError();
  Trace(ERR_reason_error_string(cause));
  failed_ = true;
  RecordFailure(_err, _env, failure, cause);
  return Step::kFailed;
}

a_qdci_io_result Connection::Handshake() {
  // The flag is atomic, so an established connection skips the lock. A thread that had to wait for
  // the lock sees the flag in the loop condition and does not repeat the handshake.
  if (established_) return failed_ ? QDCI_IO_ERROR : QDCI_IO_OK;
  const std::scoped_lock lock(handshake_);
  while (!established_) {
    if (failed_) return QDCI_IO_ERROR;
    const Step step = Run(SSL_do_handshake, QdciErrHandshakeFailed);
    // Also after a failure, for the alert that tells the peer why.
    if (!Send()) return Fail(QdciErrIOError);
    if (step == Step::kFailed) return QDCI_IO_ERROR;
    if (step == Step::kDone) {
      Trace(SSL_get_version(ssl_.get()));
      Trace(SSL_get_cipher_name(ssl_.get()));
      // Set only after Send has delivered the last handshake bytes, because from here on
      // `outgoing_` belongs to the holder of `sending_`.
      established_ = true;
      break;
    }
    const a_qdci_io_result result = step == Step::kNeedsInput ? Receive() : QDCI_IO_GRACEFUL_CLOSE;
    // A close before the handshake is complete is an error, unlike one during Read.
    if (result == QDCI_IO_GRACEFUL_CLOSE) return Fail(QdciErrConnectionClosed);
    // When the transport would block, the SSL object keeps its state and the next call resumes the
    // handshake.
    if (result != QDCI_IO_OK) return result;
  }
  return QDCI_IO_OK;
}

// Moves one block from the transport to the engine.
a_qdci_io_result Connection::Receive() {
  size_t count = 0;
  const a_qdci_io_result result = transport_.read_cb(context_, incoming_, sizeof incoming_, &count);
  if (result == QDCI_IO_ERROR) return Fail(QdciErrIOError);
  if (result == QDCI_IO_WOULD_BLOCK) return result;
  // An empty block counts as the end too; otherwise the callers would loop without progress.
  if (result == QDCI_IO_GRACEFUL_CLOSE || count == 0) return QDCI_IO_GRACEFUL_CLOSE;

  std::unique_lock lock(engine_);
  const bool stored = BIO_write(SSL_get_rbio(ssl_.get()), incoming_, static_cast<int>(count)) > 0;
  lock.unlock();
  return stored ? QDCI_IO_OK : Fail(QdciErrNoMemory);
}

// Moves all that the engine has produced to the transport. Before the connection is established
// only the handshake sends, and afterwards only a holder of `sending_`.
bool Connection::Send() {
  while (true) {
    std::unique_lock lock(engine_);
    const int count = BIO_read(SSL_get_wbio(ssl_.get()), outgoing_, sizeof outgoing_);
    lock.unlock();
    // An empty memory BIO returns a negative count, which is the normal way out.
    if (count <= 0) return true;
    // The bytes have already left the engine's buffer and cannot be sent again, so Handshake and
    // Write mark the connection as failed.
    if (transport_.write_cb(context_, outgoing_, count) != QDCI_IO_OK) return false;
  }
}

// Called inside the handshake for each certificate of the peer's chain, its own coming last.
int Connection::Verify(int trusted, X509_STORE_CTX* chain) {
  const auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(chain, SSL_get_ex_data_X509_STORE_CTX_idx()));
  Connection& self = From(SSL_get_app_data(ssl));
  X509* const certificate = X509_STORE_CTX_get_current_cert(chain);
  if (trusted) {
    // Depth 0 is the peer's own certificate, the only one that Accepts examines; its issuers pass
    // on the chain check alone.
    if (X509_STORE_CTX_get_error_depth(chain) > 0 || self.Accepts(certificate)) return true;
    X509_STORE_CTX_set_error(chain, X509_V_ERR_CERT_REJECTED);
    return false;
  }

  const int reason = X509_STORE_CTX_get_error(chain);
  self.Trace(X509_verify_cert_error_string(reason));
  const bool expired =
      reason == X509_V_ERR_CERT_HAS_EXPIRED || reason == X509_V_ERR_CERT_NOT_YET_VALID;
  const Text name = certificate != nullptr ? SubjectField(certificate, NID_commonName) : nullptr;
  // Runs inside Run with `engine_` held, so the failure is recorded directly; Fail would lock the
  // mutex again and hang. The result is also the verdict on the certificate.
  return RecordFailure(self._err, self._env, expired ? QdciErrCertExpired : QdciErrBadCert, reason,
                       name.get());
}

bool Connection::Accepts(X509* peer) {
  if (const auto objection = CheckPeer(stream_, peer)) {
    return RecordFailure(_err, _env, objection->code, 0, objection->wanted);
  }
  // A client is done after CheckPeer. A server also asks the host, if it supplied a callback, and
  // passes it the certificate in DER.
  if (!stream_.is_server() || transport_.check_client_cert_cb == nullptr) return true;
  unsigned char* der = nullptr;
  const int length = i2d_X509(peer, &der);
  const Text owner(reinterpret_cast<char*>(der));
  return (length > 0 && transport_.check_client_cert_cb(context_, der, length)) ||
         RecordFailure(_err, _env, QdciErrBadCert);
}

void Connection::Trace(const char* text) const {
  // The text may be null, as OpenSSL has no reason string for some errors.
  if (transport_.log_cb != nullptr && text != nullptr) {
    transport_.log_cb(context_, kTraceLevel, text, nullptr, 0);
  }
}

// Must be called without `engine_`, which it takes itself.
a_qdci_io_result Connection::Fail(a_dbqdci_error code) {
  const std::lock_guard lock(engine_);
  failed_ = true;
  RecordFailure(_err, _env, code);
  return QDCI_IO_ERROR;
}

void* Create(void* stream_handle, const a_qdci_conn_callbacks* transport, void* context,
             a_qdci_user_option* /*options*/, a_qdci_error* error) {
  const Stream& stream = Stream::From(stream_handle);
  _QDCIError_Clear(*error);
  a_qdci_error ignored;
  Connection* connection = Connection::New(stream._env, ignored, stream, *transport, context);
  if (connection != nullptr && connection->Open()) return connection;
  RecordFailure(*error, stream._env, connection != nullptr ? QdciErrInitError : QdciErrNoMemory,
                TakeToolkitError());
  // The error is taken from the queue before this, and the destructor sends nothing for a
  // connection that was never established.
  if (connection != nullptr) Connection::Destroy(connection);
  return nullptr;
}

}  // namespace

qdci_stream_conn_iface ConnectionTable() {
  return {
      .create_func = Create,
      .read_func =
          [](void* connection, a_qdci_byte* buffer, size_t length, size_t* count) {
            return Connection::From(connection).Read({buffer, length}, *count);
          },
      .write_func =
          [](void* connection, const a_qdci_byte* bytes, size_t length) {
            return Connection::From(connection).Write({bytes, length});
          },
      // A write holds nothing back. Nor may a flush start the handshake: it also comes while a
      // proxy is still being spoken to in the clear.
      .flush_writes_func = [](void*) { return QDCI_IO_OK; },
      .get_last_error_func = Connection::GetLastError,
      .destroy_func = Connection::Destroy,
  };
}

}  // namespace providers
