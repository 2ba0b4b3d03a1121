// The status and headers of a reply, and what they change in the session.
#include <algorithm>
#include <utility>

#include "base/text/ascii.h"
#include "base/text/trim.h"
#include "net/http/session.h"

namespace admintool {
namespace {

bool IsStatus(std::string_view text) {
  return text.size() == 3 && text.front() != '0' && std::ranges::all_of(text, IsAsciiDigit);
}

}  // namespace

bool HttpReply::ends_at_close() const {
  const bool may_have_body = !status.starts_with('1') && status != "204" && status != "304";
  return may_have_body && !content_length && !chunked &&
         (close_announced || (old_version && !keep_alive_announced));
}

HttpSession::Outcome HttpSession::readReply(const HttpRequest& request, HttpReply& reply) {
  while (true) {
    reply = {};
    if (!ReadHeaders(request, reply)) return Unreadable();
    if (!reply.status.starts_with('1')) break;
    layer_.WriteLine(trace::kDetail, "processStatusCode: 100 status code - skipping this reply");
    if (!BeginBody(reply, /*keep=*/false) || !link_.absorbBytes()) return Unreadable();
  }

  const Outcome outcome = processStatusCode(request, reply.status);
  if (outcome == Outcome::kFailed) {
    DropRefusal(reply);
    return outcome;
  }
  const bool accepted = outcome == Outcome::kAccepted;
  // Behind an accepted CONNECT is the tunnel, whatever its headers say.
  if (accepted && request.type == request_type::CONNECT) return outcome;
  const bool keep = accepted && request.keep_reply;
  if (!keep && !_is_persistent) return outcome;  // the body goes with the connection
  return BeginBody(reply, keep) && (keep || link_.absorbBytes()) ? outcome : Unreadable();
}

// The rest of a reply that could not be read lies at an unknown place on the connection, where
// the next reply would be looked for.
HttpSession::Outcome HttpSession::Unreadable() {
  link_.disconnect();
  return Outcome::kFailed;
}

// A refusal usually comes with a page of its own. The next request on this connection would take
// it for its reply, so it is read past by its length or chunks, or else the connection goes. The
// error recorded for the refusal is the one that stays.
void HttpSession::DropRefusal(const HttpReply& reply) {
  const CSSError refusal = std::exchange(error_, {});
  const bool read_past = _is_persistent && !reply.ends_at_close() &&
                         BeginBody(reply, /*keep=*/false) && link_.absorbBytes();
  if (!read_past) link_.disconnect();
  error_ = refusal;
}

bool HttpSession::BeginBody(const HttpReply& reply, bool keep) {
  if (reply.chunked) return link_.BeginChunkedBody();
  if (reply.ends_at_close()) return link_.BeginBodyUntilClose();
  return link_.BeginBody(reply.content_length.value_or(0), keep && settings_._buffer_responses);
}

bool HttpSession::ReadHeaders(const HttpRequest& request, HttpReply& reply) {
  std::optional<std::string_view> line = link_.loadNextHeader();
  while (line && line->empty()) line = link_.loadNextHeader();
  if (!line && FallBackToNonPersistent()) {
    layer_.WriteLine(trace::kEvent, "reading second reply failed, switching to nonpersistent");
  }

  const std::string first_line(line.value_or(""));
  for (; line && !line->empty(); line = link_.loadNextHeader()) {
    layer_.WriteLine(trace::kDetail, "readReply: read an HTTP header:");
    layer_.WriteASCII(*line);
    if (!parseHeader(*line, request, reply)) {
      error_.Set(stream_error::kBadHeader, 0, *line);  // unless a closer reason is recorded
      return false;
    }
  }
  if (line && reply.status.empty()) error_.Set(stream_error::kBadHeader, 0, first_line);
  return !error_.IsSet();
}

bool HttpSession::parseHeader(std::string_view line, const HttpRequest& request, HttpReply& reply) {
  const std::string_view name = line.substr(0, line.find_first_of(" :"));
  const std::string_view value = TrimRight(TrimLeft(line.substr(name.size()), " :"));
  const std::optional<uint64_t> number = ParseWholeNumber<uint64_t>(value);
  const auto is = [&](std::string_view known) { return EqualsIgnoreCase(name, known); };
  const auto confirm = [&](Authority& authority) {
    // A reply that both confirms and challenges would otherwise be answered for ever.
    if (reply.status.starts_with('2')) authority.succeeded = true;
    return authority.auth.ParseAuthenticationInfoHeader(value, error_, DigestUri(request));
  };

  if (is("HTTP/1.1") || is("HTTP/1.0") || is("HTTP/0.9")) {
    reply.status = value.substr(0, value.find(' '));
    reply.old_version = !is("HTTP/1.1");
    return IsStatus(reply.status);
  }
  if (is("Content-Length")) {
    reply.content_length = number;
    return number.has_value();
  }
  if (is("tv-POST-bytes") && request.asks_post_bytes)
    return (reply.post_bytes = number).has_value();
  if (is("tv-response-no")) return number && CheckResponseNumber(*number);
  if (is("Set-Cookie") || is("Set-Cookie2"))
    return TakeCookies(_cookies, "Set-Cookie", value, line);
  if (is("KVO-LX-Set-Cookie")) return TakeCookies(_dv_cookies, "KVO-LX-Set-Cookie", value, line);
  if (is("WWW-Authenticate")) return server_.auth.ParseAuthenticateHeader(value, error_);
  if (is("Proxy-Authenticate")) return proxy_.auth.ParseAuthenticateHeader(value, error_);
  if (is("Authentication-Info")) return confirm(server_);
  if (is("Proxy-Authentication-Info")) return confirm(proxy_);

  if (is("Transfer-encoding")) reply.chunked = EqualsIgnoreCase(value, "chunked");
  if (is("tv-session-id")) TakeSessionId(value);
  if (is("Connection") || is("Proxy-Connection")) {
    reply.keep_alive_announced |= StartsWithIgnoreCase(value, "keep-alive");
    reply.close_announced |= StartsWithIgnoreCase(value, "close");
  }
  if (reply.close_announced && std::exchange(_is_persistent, false)) {
    layer_.WriteLine(trace::kEvent, "parseHeader: switching to non-persistent connections");
  }
  return true;
}

bool HttpSession::TakeCookies(CSSCookieCollection& cookies, const char* name,
                              std::string_view value, std::string_view line) {
  if (cookies.ParseSetCookieHeader(value)) return true;
  layer_.WriteLine(trace::kError, "parseHeader: parsing error reading %s", name);
  error_.Set(stream_error::kBadCookie, 0, line);
  return false;
}

bool HttpSession::CheckResponseNumber(uint64_t number) {
  if (number == _request_counter) return true;
  layer_.WriteLine(trace::kError, "parseHeader: response no %lu is incorrect (expected %u)", number,
                   _request_counter);
  error_.Set(InternalError::kResponseNumber);
  return false;
}

// A server that does not take up the client's id is one that cannot resume.
void HttpSession::TakeSessionId(std::string_view id) {
  if (_generated_session_id && id != _tv_session_id) _enable_resumption = false;
  _tv_session_id = id;
  _generated_session_id = false;
}

HttpSession::Outcome HttpSession::processStatusCode(const HttpRequest& request,
                                                    const std::string& status) {
  using namespace stream_error;
  if (status == "401") return AnswerChallenge(server_, kAuthRequired, kAuthFailed);
  if (status == "407") return AnswerChallenge(proxy_, kProxyAuthRequired, kProxyAuthFailed);
  if (status.starts_with('2')) return Outcome::kAccepted;
  if (status.starts_with('3') && request.is_custom_auth) {
    layer_.WriteLine(trace::kDetail, "processStatusCode: ignoring redirect status code");
    return Outcome::kAccepted;
  }
  layer_.WriteLine(trace::kError, "processStatusCode: received bad status code: %s",
                   status.c_str());
  error_.Set(kHttpStatus, 0, status);
  return Outcome::kFailed;
}

// A second challenge is answered only if the credentials have worked since the first, which is how
// a nonce expires.
HttpSession::Outcome HttpSession::AnswerChallenge(Authority& authority, ss_error_code required,
                                                  ss_error_code failed) {
  const bool has_worked = std::exchange(authority.succeeded, false);
  if (!authority.has_credentials) {
    layer_.WriteLine(trace::kError,
                     "processStatusCode: authentication required but no credentials provided");
    error_.Set(required);
  } else if (std::exchange(authority.challenge_received, true) && !has_worked) {
    layer_.WriteLine(trace::kError, "processStatusCode: authentication failed");
    error_.Set(failed);
  } else {
    layer_.WriteLine(
        trace::kEvent,
        "processStatusCode: authentication required - need to resend with credentials");
    return Outcome::kResend;
  }
  return Outcome::kFailed;
}

}  // namespace admintool
