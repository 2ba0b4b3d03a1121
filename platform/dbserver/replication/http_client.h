// The least of HTTP/1.1 that a message store needs: one request on a connection of its own, with
// the whole response read into memory. Only plain http URLs; no redirects, proxies or chunks.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "dbserver/types/status.h"

namespace dbserver::replication {

struct HttpResponse {
  int status = 0;
  std::string body;
};

// "http://host[:port][/path]", the path without its trailing slashes.
struct HttpUrl {
  std::string host;
  std::string port = "80";
  std::string path;
};

Result<HttpUrl> ParseHttpUrl(std::string_view url);

// `target` begins with "/", and its bytes outside the unreserved ones are escaped by the caller.
// Fails if the server cannot be reached or its answer cannot be read within `timeout`.
Result<HttpResponse> HttpRequest(const HttpUrl& url, std::string_view method,
                                 std::string_view target, std::string_view body,
                                 std::chrono::milliseconds timeout);

// A path segment: every byte but letters, digits and "-._~" as %XX.
std::string EscapeSegment(std::string_view text);

}  // namespace dbserver::replication
