// Carries a byte stream over HTTP: what is written goes up as the bodies of POSTs, and what is read
// comes from the replies to GETs and to the POST that ends a turn. Both sides count the bytes of
// each direction, so a request that a broken connection interrupts resumes on a new one without a
// byte lost or repeated.
#include <atomic>
#include <optional>
#include <vector>

#include "net/http/session.h"
#include "net/layers/buffers.h"

namespace admintool {
namespace {

constexpr int kResumeAttempts = 3;

class HttpClientSyncStream : public ClientSyncStreamBase {
 public:
  using ClientSyncStreamBase::ClientSyncStreamBase;

  bool Init(OptionList& options) override;
  bool Fini() override;
  bool OpenConnection() override;
  bool CloseConnection() override;
  size_t WriteImmediate(ByteView bytes) override;
  size_t ReadImmediate(MutableByteView buffer) override;
  bool Flush(bool changing_direction) override;
  bool DoLiveness() override;

  uint64_t GetProperty(css_internal_stream_id id, CSSProperty property) override {
    return property == CSSDoesLivenessProp ? 1 : _sub_stream->GetProperty(id, property);
  }

 private:
  HttpLink& link() { return session_->link(); }
  bool CanResume() const { return session_->may_resume() && session_->ConnectionBroke(); }
  bool Start(OptionList& options);
  bool doCustomAuth();

  size_t contentBufferCallback(ByteView bytes);
  bool sendBufferedWrite();
  bool Post(ByteView body);
  std::optional<uint64_t> AskAcknowledged(size_t length);

  bool Get();
  size_t ReadReplyBytes(MutableByteView buffer);
  bool AfterReplyBytes();
  void GiveUpReply();
  void DropConnection();

  HttpSettings settings_;
  std::optional<HttpSession> session_;  // from Init to Fini
  CSSWriteBuffer _content_buffer;
  std::vector<uint8_t> _write_buffer;  // written while a reply was still being read
  uint64_t _sent_byte_count = 0;       // acknowledged by the server
  uint64_t _received_byte_count = 0;   // passed on to the caller
  // The server has sent bytes that we did not take, and goes back only for a request with our
  // count.
  bool behind_server_ = false;
  bool _accept_bytes_in_post_response = false;
  std::atomic<bool> _do_liveness = false;  // once the present read is over; set by another thread
};

bool HttpClientSyncStream::Init(OptionList& options) {
  if (_error.IsSet()) return false;
  if (Start(options)) return true;
  Fini();
  return false;
}

bool HttpClientSyncStream::Start(OptionList& options) {
  getLoggingOption(options, "_log_http", "http");
  if (!settings_.getOptions(options, *this, _error)) return false;
  if (!session_.emplace(*this, *_sub_stream, _error, settings_).Init()) return false;
  const auto send = [this](ByteView bytes) { return contentBufferCallback(bytes); };
  return _sub_stream->Init(options) &&
         (_content_buffer.Init(settings_._content_buffer_size, send, _callbacks) ||
          Fail(stream_error::kNoMemory));
}

bool HttpClientSyncStream::Fini() {
  _content_buffer.Fini();
  _write_buffer = {};
  session_.reset();
  return _sub_stream->Fini();
}

bool HttpClientSyncStream::OpenConnection() {
  if (_error.IsSet()) return false;
  WriteLine(trace::kDetail, "OpenConnection");
  return session_->connect() &&
         ((!settings_._auth_url_suffix && !settings_._auth_content) || doCustomAuth());
}

bool HttpClientSyncStream::doCustomAuth() {
  WriteLine(trace::kEvent, "doing custom HTTP authentication");
  return session_
      ->doHTTPRequest({.type = settings_._auth_content ? request_type::POST : request_type::GET,
                       .body = AsBytes(settings_._auth_content.value_or("")),
                       .received = _received_byte_count,
                       .is_custom_auth = true})
      .has_value();
}

bool HttpClientSyncStream::CloseConnection() {
  WriteLine(trace::kDetail, "CloseConnection");
  sendBufferedWrite();
  session_->SendEndOfSession();
  link().disconnect();
  return !_error.IsSet();
}

// ---- Writing ----

size_t HttpClientSyncStream::WriteImmediate(ByteView bytes) {
  if (_error.IsSet()) return kStreamFailure;
  if (link().busy()) return RefuseReentry("WriteImmediate", "IO");
  if (link().has_body() || !_write_buffer.empty()) {
    WriteLine(trace::kDetail, "WriteImmediate: currently processing a read, so buffer");
    ByteWriter(_write_buffer).WriteBytes(bytes);
    return bytes.size();
  }
  return _content_buffer.Write(bytes) ? bytes.size() : kStreamFailure;
}

bool HttpClientSyncStream::Flush(bool changing_direction) {
  if (_error.IsSet()) return false;
  if (link().has_body() || link().busy()) return true;
  if (!sendBufferedWrite()) return false;
  _accept_bytes_in_post_response = changing_direction;
  const bool flushed = _content_buffer.Flush();
  _accept_bytes_in_post_response = false;
  return flushed;
}

size_t HttpClientSyncStream::contentBufferCallback(ByteView bytes) {
  WriteLine(trace::kDetail, "contentBufferCallback: flushing content buffer (len=%zu)",
            bytes.size());
  return Post(bytes) ? bytes.size() : kStreamFailure;
}

bool HttpClientSyncStream::sendBufferedWrite() {
  const std::vector<uint8_t> pending = std::exchange(_write_buffer, {});
  if (pending.empty() || _error.IsSet()) return !_error.IsSet();
  if (link().has_body()) {  // only when closing: nobody is going to read the rest
    const uint64_t unread = link().available();
    WriteLine(trace::kDetail, "sendBufferedWrite: need to finish reading %lu %s", unread,
              ByteUnit(unread));
    const bool readable = session_->persistent() || link().body_ends_at_close();
    const std::optional<uint64_t> skipped = readable ? link().absorbBytes() : std::nullopt;
    if (_error.IsSet()) {
      WriteLine(trace::kError,
                "sendBufferedWrite: lost skip bytes, resetting connection and continuing anyway");
    }
    if (!skipped) session_->resetConnection();
    _received_byte_count += skipped.value_or(unread);
  }
  // Whatever the content buffer holds was written earlier.
  return _content_buffer.Flush() && Post(pending);
}

bool HttpClientSyncStream::Post(ByteView body) {
  for (int fruitless = 0; fruitless <= kResumeAttempts;) {
    GiveUpReply();
    const bool keep_reply = _accept_bytes_in_post_response && !behind_server_;
    std::optional<uint64_t> acknowledged = body.size();
    if (!session_->doHTTPRequest({request_type::POST, body, keep_reply})) {
      acknowledged = CanResume() ? AskAcknowledged(body.size()) : std::nullopt;
      if (!acknowledged) return false;
      WriteLine(trace::kEvent, "%lu of %zu bytes acknowledged", *acknowledged, body.size());
    }
    _sent_byte_count += *acknowledged;
    body = body.subspan(*acknowledged);
    if (body.empty()) return true;
    fruitless = *acknowledged == 0 ? fruitless + 1 : 0;
  }
  return Fail(stream_error::kWrite, 0, std::ssize(body));
}

// How much of the interrupted body has reached the server.
std::optional<uint64_t> HttpClientSyncStream::AskAcknowledged(size_t length) {
  std::optional<HttpReply> reply;
  for (int attempt = 0; !reply && attempt < kResumeAttempts && CanResume(); ++attempt) {
    WriteLine(trace::kEvent, "%sattempting to resume POST request", attempt > 0 ? "re" : "");
    session_->resetConnection();
    reply = session_->doHTTPRequest({.type = request_type::POST,
                                     .keep_reply = _accept_bytes_in_post_response,
                                     .received = _received_byte_count,
                                     .asks_post_bytes = true});
  }
  if (!reply) return std::nullopt;
  if (_accept_bytes_in_post_response) behind_server_ = false;

  if (!reply->post_bytes) {
    WriteLine(trace::kError, "error: server does not support resumption");
    _error.Set(stream_error::kWrite, 0, static_cast<int64_t>(length));
    return std::nullopt;
  }
  const uint64_t count = *reply->post_bytes;
  if (count >= _sent_byte_count && count - _sent_byte_count <= length)
    return count - _sent_byte_count;
  WriteLine(trace::kError, "parseHeader: POST byte count value %lu is invalid", count);
  _error.Set(stream_error::kBadHeader, 0, "tv-POST-bytes: " + std::to_string(count));
  return std::nullopt;
}

// ---- Reading ----

size_t HttpClientSyncStream::ReadImmediate(MutableByteView buffer) {
  if (_error.IsSet()) return kStreamFailure;
  if (link().busy()) return RefuseReentry("ReadImmediate", "IO");
  if (buffer.empty()) return 0;

  const size_t count = ReadReplyBytes(buffer);
  if (count == kStreamFailure) {
    WriteLine(trace::kError, "ReadImmediate: read failed");
    return kStreamFailure;
  }
  _received_byte_count += count;
  if (!AfterReplyBytes()) return kStreamFailure;
  if (_do_liveness.exchange(false) && !DoLiveness()) return kStreamFailure;
  WriteReadBytes("ReadImmediate", buffer.data(), count, buffer.size());
  return count;
}

size_t HttpClientSyncStream::ReadReplyBytes(MutableByteView buffer) {
  for (int attempt = 0;;) {
    while (!link().has_body()) {
      WriteLine(trace::kDetail, "ReadImmediate: No more bytes -- need to send new Get request");
      if (!sendBufferedWrite() || !Get()) return kStreamFailure;
      // A server that answers at once with nothing never makes the socket wait.
      if (!link().has_body() && !_callbacks.ContinueWaiting()) {
        _error.Set(stream_error::kCancelled);
        return kStreamFailure;
      }
    }
    const size_t count = link().ReadBody(buffer);
    if (count == 0) continue;  // the server closed the connection where the body ended
    if (count != kStreamFailure || !CanResume() || attempt++ == kResumeAttempts) return count;
    WriteLine(trace::kEvent, "attempting to resume GET request");
    DropConnection();
  }
}

// Finds out whether the reply goes on, and if not, does what had to wait for its end.
bool HttpClientSyncStream::AfterReplyBytes() {
  if (!link().loadNextChunk()) {
    if (!CanResume()) return false;
    DropConnection();
  }
  if (link().has_body()) return true;
  if (!session_->persistent()) link().disconnect();
  return sendBufferedWrite();
}

bool HttpClientSyncStream::Get() {
  GiveUpReply();
  const HttpRequest request{request_type::GET, {}, /*keep_reply=*/true, _received_byte_count};
  for (int attempt = 0; !session_->doHTTPRequest(request); ++attempt) {
    if (!CanResume() || attempt == kResumeAttempts) {
      if (attempt > 0) WriteLine(trace::kError, "failed to resume GET request");
      return false;
    }
    WriteLine(trace::kEvent, "%sattempting to resume GET request", attempt > 0 ? "re" : "");
    DropConnection();
  }
  behind_server_ = false;
  return true;
}

// Makes way for a new request. The bytes given up are not counted, so they will be sent again.
void HttpClientSyncStream::GiveUpReply() {
  if (!link().has_body()) return;
  behind_server_ = true;
  // The rest of a body that runs until the close would have to be read to no purpose.
  if (session_->persistent() && !link().body_ends_at_close() && link().absorbBytes()) return;
  link().disconnect();
  if (session_->ConnectionBroke()) _error.Clear();
}

void HttpClientSyncStream::DropConnection() {
  behind_server_ = true;
  session_->resetConnection();
}

// ---- Liveness ----

bool HttpClientSyncStream::DoLiveness() {
  if (_error.IsSet()) return false;
  WriteLine(trace::kDetail, "DoLiveness: need to write");
  if (link().reading()) {
    WriteLine(trace::kDetail, "DoLiveness: doing a read so wait until read is complete");
    _do_liveness = true;
    return true;
  }
  if (link().busy()) {
    WriteLine(trace::kDetail, "DoLiveness: doing IO so skip");
    return true;
  }
  if (!_content_buffer.empty()) {
    WriteLine(trace::kDetail, "DoLiveness: flushing content buffer");
    return _content_buffer.Flush();
  }
  if (!link().has_body()) {
    WriteLine(trace::kDetail, "DoLiveness: sending empty POST request");
    return Post({});
  }
  WriteLine(trace::kDetail, "DoLiveness: sending new GET request");
  return Get();
}

}  // namespace

ClientSyncStream* CreateHttpStream(ClientSyncStream* below, CSSError* error,
                                   const CSSCallbacks* callbacks, UTLog* log) {
  return CreateLayer<HttpClientSyncStream>(below, error, callbacks, log);
}

}  // namespace admintool
