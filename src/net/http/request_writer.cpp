// The line and headers of a request.
#include <algorithm>

#include "base/text/ascii.h"
#include "net/http/session.h"

namespace admintool {
namespace {

bool IsControl(char c) { return static_cast<uint8_t>(c) < ' ' || c == '\x7F'; }

std::string RequestLine(const HttpSettings& settings, request_type type, std::string_view suffix) {
  std::string line = MethodName(type) + std::string(" ");
  if (type == request_type::CONNECT) {
    line += HostAndPort(settings);
  } else {
    line += (settings._using_proxy ? "http://" + HostAndPort(settings) : "") + RequestPath(suffix);
  }
  return line + (settings._using_v11 ? " HTTP/1.1" : " HTTP/1.0");
}

}  // namespace

std::string HostAndPort(const HttpSettings& settings) {
  const std::string host(settings._host);
  const bool bare_ipv6 = host.find(':') != host.npos && !host.starts_with('[');
  return (bare_ipv6 ? '[' + host + ']' : host) + ':' + std::string(settings._port);
}

// RFC 7616 names the target of the request line, which proxies may rewrite on the way. For a
// CONNECT that is the tunnel's host and port. Other requests name the path of the URL suffix, also
// through a proxy, which compares it with the path of the absolute form that it receives.
std::string HttpSession::DigestUri(const HttpRequest& request) const {
  if (request.type == request_type::CONNECT) return HostAndPort(settings_);
  return RequestPath(UrlSuffix(request));
}

// The text to send, and its likeness for the trace.
class HttpSession::HeaderBlock {
 public:
  void Add(std::string_view start, std::string_view rest = {}) {
    const std::string line = std::string(start).append(rest);
    // A line break in a value would make further headers, or a further request.
    clean = clean && std::ranges::none_of(line, IsControl);
    text += line + "\r\n";
    const bool secret = StartsWithIgnoreCase(line, "Authorization:") ||
                        StartsWithIgnoreCase(line, "Proxy-Authorization:");
    shown += (secret ? line.substr(0, line.find(':')) + ": ********" : line) + "\r\n";
  }

  std::string text;
  std::string shown;
  bool clean = true;
};

bool HttpSession::sendRequest(const HttpRequest& request) {
  HeaderBlock head;
  head.Add(RequestLine(settings_, request.type, UrlSuffix(request)));
  if (request.type == request_type::POST) {
    head.Add("Content-Type: application/octet-stream");
    head.Add("Content-Length: ", std::to_string(request.body.size()));
  }
  if (request.type == request_type::TV_EOS) head.Add("tv-eos: y");
  WriteIdentification(request, head);
  if (request.type == request_type::CONNECT) {
    head.Add("User-Agent: ", settings_._user_agent);
  } else {
    WriteConversation(request, head);
  }
  head.Add("");

  if (!head.clean) {
    error_.Set(stream_error::kControlCharacter);
    return false;
  }
  layer_.WriteLine(trace::kDetail, "Sending HTTP headers (len=%zu)", head.text.size());
  layer_.WriteASCII(head.shown);
  return link_.Send(head.text, request.body);
}

void HttpSession::WriteIdentification(const HttpRequest& request, HeaderBlock& head) {
  const bool is_tunnel = request.type == request_type::CONNECT;
  if (settings_._using_v11) head.Add("Host: ", HostAndPort(settings_));
  if (!is_tunnel) {
    head.Add("tv-client-id: ", _client_id);
    head.Add(_generated_session_id ? "tv-session-id-from-client: " : "tv-session-id: ",
             _tv_session_id);
  }
  head.Add("tv-request-no: ", std::to_string(_request_counter));

  const auto authorize = [&](const char* name, Authority& authority) {
    head.Add(name, authority.auth.WriteAuthenticationHeader(MethodName(request.type),
                                                            DigestUri(request)));
  };
  if (server_.challenge_received && !is_tunnel) authorize("Authorization: ", server_);
  // Inside a tunnel it is the server that would read the proxy's password.
  if (proxy_.challenge_received && (is_tunnel || !settings_._using_https)) {
    authorize("Proxy-Authorization: ", proxy_);
  }
}

void HttpSession::WriteConversation(const HttpRequest& request, HeaderBlock& head) const {
  const auto add_cookies = [&](const char* name, const CSSCookieCollection& cookies) {
    if (const std::string list = cookies.WriteCookieHeader(); !list.empty()) head.Add(name, list);
  };
  add_cookies("Cookie: ", _cookies);
  add_cookies("KVO-LX-Cookie: ", _dv_cookies);

  // HTTP/1.1 keeps connections unless told otherwise, and HTTP/1.0 closes them.
  const char* const connection = _is_persistent ? "Keep-Alive" : "close";
  const bool unusual = _is_persistent != settings_._using_v11;
  if (unusual) head.Add("Connection: ", connection);
  if (unusual && settings_._using_proxy) head.Add("Proxy-Connection: ", connection);
  if (unusual || !_is_persistent) head.Add("tv-connection: ", connection);

  if (request.asks_post_bytes) head.Add("tv-request-post-bytes:");
  if (request.type == request_type::GET || (request.asks_post_bytes && request.keep_reply)) {
    head.Add("tv-GET-bytes: ", std::to_string(request.received));
  }
  head.Add("User-Agent: ", settings_._user_agent);
  for (const std::string_view line : settings_._custom_headers) {
    if (!line.empty()) head.Add(line);  // an empty one would end the headers
  }
  if (request.type == request_type::POST && request.keep_reply && !request.asks_post_bytes) {
    head.Add("tv-flushed-post:");
  }
}

}  // namespace admintool
