#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/http/auth.h"
#include "net/http/cookies.h"
#include "net/http/link.h"
#include "net/http/settings.h"

namespace admintool {

enum class request_type { GET, POST, CONNECT, TV_EOS };

struct HttpRequest {
  request_type type;
  ByteView body = {};
  bool keep_reply = false;       // the reply's body is the caller's to read; else it is dropped
  uint64_t received = 0;         // how many reply bytes the caller has had so far
  bool asks_post_bytes = false;  // asks how much of the interrupted POST has arrived
  bool is_custom_auth = false;   // goes to the log-in path, and may be redirected
};

struct HttpReply {
  // Whether the body is the rest of what the connection carries: one with neither a length nor
  // chunks, from a server that closes the connection behind the reply.
  bool ends_at_close() const;

  std::string status;  // three characters
  std::optional<uint64_t> content_length;
  bool chunked = false;
  std::optional<uint64_t> post_bytes;
  bool old_version = false;  // HTTP/1.0 or 0.9, which close unless told otherwise
  bool close_announced = false;
  bool keep_alive_announced = false;
};

// The requests of one stack and all that lasts between them: connection, ids, cookies and
// authentication. It knows nothing of the byte stream that they carry.
class HttpSession {
 public:
  HttpSession(ClientSyncStreamBase& layer, ClientSyncStream& below, CSSError& error,
              const HttpSettings& settings);

  // Takes in the configured cookies.
  bool Init();

  // Opens the layer below, and for HTTPS through a proxy the tunnel.
  bool connect();
  // Disconnects, and clears the error.
  void resetConnection();

  // Sends a request, connecting if need be and again if it is challenged, and reads the reply's
  // headers. The body of the reply before must have been read or given up.
  std::optional<HttpReply> doHTTPRequest(const HttpRequest& request);
  // Tells the server that the session is over. There is no reply.
  void SendEndOfSession();

  HttpLink& link() { return link_; }
  bool persistent() const { return _is_persistent; }
  bool may_resume() const { return _enable_resumption; }
  // Whether the stack's error is a connection that broke.
  bool ConnectionBroke() const;

 private:
  // The server or the proxy, as one who may ask for credentials.
  struct Authority {
    HTTPAuth auth;
    bool has_credentials = false;
    bool challenge_received = false;
    bool succeeded = false;
  };

  enum class Outcome { kAccepted, kResend, kFailed };

  // In session.cpp.
  bool sendConnectRequest();
  Outcome Exchange(const HttpRequest& request, HttpReply& reply);
  bool FallBackToNonPersistent();
  std::string_view UrlSuffix(const HttpRequest& request) const;

  // In request_writer.cpp.
  bool sendRequest(const HttpRequest& request);
  // The request's target as a digest names it.
  std::string DigestUri(const HttpRequest& request) const;
  class HeaderBlock;
  void WriteIdentification(const HttpRequest& request, HeaderBlock& head);
  void WriteConversation(const HttpRequest& request, HeaderBlock& head) const;

  // In reply_reader.cpp.
  Outcome readReply(const HttpRequest& request, HttpReply& reply);
  bool ReadHeaders(const HttpRequest& request, HttpReply& reply);
  bool parseHeader(std::string_view line, const HttpRequest& request, HttpReply& reply);
  bool TakeCookies(CSSCookieCollection& cookies, const char* name, std::string_view value,
                   std::string_view line);
  bool CheckResponseNumber(uint64_t number);
  void TakeSessionId(std::string_view id);
  Outcome processStatusCode(const HttpRequest& request, const std::string& status);
  Outcome AnswerChallenge(Authority& authority, ss_error_code required, ss_error_code failed);
  bool BeginBody(const HttpReply& reply, bool keep);
  Outcome Unreadable();
  void DropRefusal(const HttpReply& reply);

  ClientSyncStreamBase& layer_;
  CSSError& error_;
  const HttpSettings& settings_;
  HttpLink link_;
  bool _is_persistent;
  bool _enable_resumption;
  std::string _client_id;
  std::string _tv_session_id;
  bool _generated_session_id = true;  // the server has not yet named the session
  uint32_t _request_counter = 0;
  CSSCookieCollection _cookies;
  CSSCookieCollection _dv_cookies;  // a relay server's
  Authority server_;
  Authority proxy_;
};

const char* MethodName(request_type type);
// The host and port of the server, as a request line and the Host header give them.
std::string HostAndPort(const HttpSettings& settings);

}  // namespace admintool
