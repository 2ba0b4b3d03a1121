#include "net/http/session.h"

#include "base/os/uuid.h"

namespace admintool {
namespace {

constexpr int kTunnelAttempts = 3;

}  // namespace

const char* MethodName(request_type type) {
  if (type == request_type::GET) return "GET";
  return type == request_type::CONNECT ? "CONNECT" : "POST";
}

HttpSession::HttpSession(ClientSyncStreamBase& layer, ClientSyncStream& below, CSSError& error,
                         const HttpSettings& settings)
    : layer_(layer),
      error_(error),
      settings_(settings),
      link_(layer, below, error),
      _is_persistent(settings._is_persistent),
      _enable_resumption(settings._enable_resumption),
      _client_id(settings._client_id ? std::string(*settings._client_id) : UUIDToString(UUIDGen())),
      _tv_session_id(UUIDToString(UUIDGen())) {
  const auto equip = [](Authority& authority, const HttpSettings::Credentials& credentials) {
    authority.has_credentials = credentials.userid.has_value();
    authority.auth.SetCredentials(credentials.userid.value_or(""),
                                  credentials.password.value_or(""));
  };
  equip(server_, settings._server);
  equip(proxy_, settings._proxy);
}

bool HttpSession::Init() {
  for (const std::string_view cookie : settings_._set_cookies) {
    if (_cookies.ParseSetCookieHeader(cookie)) continue;
    layer_.WriteLine(trace::kError, "getOptions: ParseSetCookieHeader failed (%s)", cookie.data());
    error_.Set(stream_error::kBadCookie, 0, cookie);
    return false;
  }
  return true;
}

bool HttpSession::connect() {
  if (!link_.Open()) return false;
  if (!settings_._using_https || !settings_._using_proxy) return true;
  for (int attempt = 1; !sendConnectRequest(); ++attempt) {
    link_.disconnect();
    if (attempt == kTunnelAttempts || error_.GetCode() == stream_error::kCancelled) return false;
    layer_.WriteLine(trace::kEvent, "reattempting CONNECT request");
    error_.Clear();
  }
  return true;
}

bool HttpSession::sendConnectRequest() {
  layer_.WriteLine(trace::kDetail,
                   "sendConnectRequest: disabling encryption to send CONNECT request");
  if (!link_.EnableEncryption(false)) {
    layer_.WriteLine(trace::kError, "sendConnectRequest: failed to disable encryption");
    error_.Set(stream_error::kConnect);
    return false;
  }
  const bool tunnelled = doHTTPRequest({request_type::CONNECT}).has_value();
  layer_.WriteLine(trace::kDetail, "sendConnectRequest: reenabling encryption");
  if (link_.EnableEncryption(true)) return tunnelled;
  layer_.WriteLine(trace::kError, "sendConnectRequest: failed to reenable encryption");
  error_.Set(stream_error::kConnect);
  return false;
}

void HttpSession::resetConnection() {
  link_.disconnect();
  error_.Clear();
}

bool HttpSession::ConnectionBroke() const {
  return error_.GetCode() == stream_error::kRead || error_.GetCode() == stream_error::kWrite;
}

std::optional<HttpReply> HttpSession::doHTTPRequest(const HttpRequest& request) {
  const bool is_tunnel = request.type == request_type::CONNECT;
  const char* const method = MethodName(request.type);
  const uint32_t number = ++_request_counter;
  layer_.WriteLine(trace::kEvent, "sending %s request (no. %u)", method, number);
  while (link_.connected() || (is_tunnel ? link_.Open() : connect())) {
    _request_counter = number;  // a tunnel made on the way must not renumber a resend
    HttpReply reply;
    const Outcome outcome = Exchange(request, reply);
    if (outcome == Outcome::kFailed) break;
    const bool in_use = outcome == Outcome::kAccepted && (is_tunnel || link_.has_body());
    if (!_is_persistent && !in_use) link_.disconnect();
    if (outcome == Outcome::kAccepted) return reply;
    layer_.WriteLine(trace::kEvent, "resending %s request", method);
  }
  return std::nullopt;
}

HttpSession::Outcome HttpSession::Exchange(const HttpRequest& request, HttpReply& reply) {
  if (sendRequest(request)) return readReply(request, reply);
  if (!FallBackToNonPersistent()) return Outcome::kFailed;
  layer_.WriteLine(trace::kEvent, "Sending second request failed, switching to nonpersistent");
  resetConnection();
  return Outcome::kResend;
}

// A connection that breaks at its second request was most likely closed after the first, by a
// server or proxy that does not keep connections and did not say so.
bool HttpSession::FallBackToNonPersistent() {
  if (!_is_persistent || _request_counter != 2 || !ConnectionBroke()) return false;
  _is_persistent = false;
  return true;
}

void HttpSession::SendEndOfSession() {
  if (!settings_._url_suffix || !_is_persistent || !link_.connected() || error_.IsSet()) return;
  ++_request_counter;
  sendRequest({request_type::TV_EOS});
}

std::string_view HttpSession::UrlSuffix(const HttpRequest& request) const {
  const std::string_view ordinary = settings_._url_suffix.value_or("");
  return request.is_custom_auth ? settings_._auth_url_suffix.value_or(ordinary) : ordinary;
}

}  // namespace admintool
