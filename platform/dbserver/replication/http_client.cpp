/*
 * Makes one HTTP/1.1 exchange on a connection of its own: it connects, sends the request, reads
 * until the server closes, and only then parses what came. The sockets do not block, and each wait
 * for them counts against a single deadline set when the request starts. Because the close marks
 * the end of the answer, the request asks for it, and an answer in chunks is refused. Failures to
 * connect, transfer or parse become an error status, whereas an HTTP status such as 404 is a
 * normal response that the caller must judge.
 */
#include "dbserver/replication/http_client.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include "base/files/unique_fd.h"

namespace dbserver::replication {
namespace {

using Clock = std::chrono::steady_clock;
using admintool::UniqueFd;

constexpr size_t kMaxHeader = 64 << 10;
// This is 9, and as much for "HTTP/1.0 ", so the three digits of the status are found in either
// version.
constexpr size_t kStatusAt = std::string_view("HTTP/1.1 ").size();

Status Unreachable(const HttpUrl& url, std::string_view why) {
  return Fail(Code::kUserException, "The message store at ", url.host, ':', url.port,
              " cannot be reached: ", why, '.');
}

// Never negative, since poll() takes a negative timeout as waiting forever. Once the deadline has
// passed it gives 0, with which poll() looks once and returns.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

// Waits for the socket to be ready for `events` until the deadline.
bool Await(int fd, short events, Clock::time_point deadline) {
  pollfd watched{fd, events, 0};
  for (;;) {
    // The time left is worked out anew in each round, so that a wait broken off by a signal does
    // not start over with the full time.
    const int ready = poll(&watched, 1, MillisecondsLeft(deadline));
    // Errors and hang-ups count as ready too. True therefore means only that the next call will
    // not block, and the caller learns the outcome from that call.
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// Tries the addresses in the order in which the resolver gives them and returns the first socket
// that connects. If none does, `why` tells of the last failure noted.
Result<UniqueFd> Connect(const HttpUrl& url, Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int error = getaddrinfo(url.host.c_str(), url.port.c_str(), &hints, &found);
      error != 0) {
    return Unreachable(url, gai_strerror(error));
  }
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
  std::string why = "no address";
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    UniqueFd socket(
        ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket) continue;
    // A socket that does not block usually answers EINPROGRESS here, which means that connecting
    // goes on and is no failure.
    if (connect(socket.get(), address->ai_addr, address->ai_addrlen) != 0 && errno != EINPROGRESS) {
      why = std::strerror(errno);
      continue;
    }
    if (!Await(socket.get(), POLLOUT, deadline)) {
      why = "no answer in time";
      continue;
    }
    // The socket becomes writable when connecting ends, whether well or badly. SO_ERROR tells
    // which.
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size);
    if (error == 0) return socket;
    why = std::strerror(error);
  }
  return Unreachable(url, why);
}

Status SendAll(int fd, std::string_view bytes, const HttpUrl& url, Clock::time_point deadline) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, sending to a server that has closed the connection would raise
    // SIGPIPE, which by default ends the process. It may also take only part of the bytes, hence
    // the loop.
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<size_t>(sent));
    } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
      return Unreachable(url, std::strerror(errno));
    } else if (!Await(fd, POLLOUT, deadline)) {
      return Unreachable(url, "no answer in time");
    }
  }
  return {};
}

// Everything until the server closes the connection.
Result<std::string> ReceiveAll(int fd, const HttpUrl& url, Clock::time_point deadline) {
  std::string received;
  char buffer[16384];
  for (;;) {
    const ssize_t count = recv(fd, buffer, sizeof buffer, 0);
    if (count > 0) {
      received.append(buffer, static_cast<size_t>(count));
    } else if (count == 0) {
      return received;
    } else if (errno != EAGAIN && errno != EINTR) {
      return Unreachable(url, std::strerror(errno));
    } else if (!Await(fd, POLLIN, deadline)) {
      return Unreachable(url, "no answer in time");
    }
  }
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

Result<HttpResponse> ParseResponse(std::string_view received, const HttpUrl& url) {
  const size_t end = received.find("\r\n\r\n");
  // Also when there is no end: npos is larger.
  if (end > kMaxHeader || !received.starts_with("HTTP/1.")) {
    return Unreachable(url, "the answer is no HTTP");
  }
  HttpResponse response;
  // Cannot throw: the prefix and the blank line found above make at least 11 bytes, and this
  // starts at 9.
  const std::string_view status = received.substr(kStatusAt, 3);
  if (std::from_chars(status.data(), status.data() + status.size(), response.status).ptr !=
      status.data() + status.size()) {
    return Unreachable(url, "the answer has no status");
  }
  std::string_view body = received.substr(end + 4);
  std::string_view headers = received.substr(0, end);
  while (!headers.empty()) {
    // The last header has no line break, because `headers` stops before the blank line. There the
    // search gives npos, and the two minimums keep the cut within the text.
    const size_t line_end = std::min(headers.find("\r\n"), headers.size());
    const std::string line = Lower(headers.substr(0, line_end));
    headers.remove_prefix(std::min(headers.size(), line_end + 2));
    if (line.starts_with("transfer-encoding:") && line.find("chunked") != std::string::npos) {
      return Unreachable(url, "the answer is in chunks");
    }
    if (!line.starts_with("content-length:")) continue;
    // The `sizeof` counts the closing null, so 15 is the place after the colon. In
    // "content-length: 42" the digits start at 16.
    const size_t digits = line.find_first_not_of(' ', sizeof "content-length:" - 1);
    size_t length = 0;
    // The number must fill the rest of the line. With a length of 10 and only 7 bytes of body the
    // answer is refused, since a connection lost midway looks like a normal close. Surplus bytes
    // are dropped below.
    if (digits == std::string::npos ||
        std::from_chars(line.data() + digits, line.data() + line.size(), length).ptr !=
            line.data() + line.size() ||
        length > body.size()) {
      return Unreachable(url, "the answer is cut short");
    }
    body = body.substr(0, length);
  }
  response.body = body;
  return response;
}

}  // namespace

// Splits what follows the scheme: `store:8080/a/` gives the host `store`, the port 8080 and the
// path `/a`. Slashes at the end go, because HttpRequest puts its target right behind the path.
Result<HttpUrl> ParseHttpUrl(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (url.size() < kScheme.size() || Lower(url.substr(0, kScheme.size())) != kScheme) {
    return Fail(Code::kUserException, "A message store is reached by an http URL, not '", url,
                "'.");
  }
  url.remove_prefix(kScheme.size());
  HttpUrl parsed;
  const size_t slash = url.find('/');
  std::string_view authority = url.substr(0, slash);
  if (slash != std::string_view::npos) parsed.path = url.substr(slash);
  while (parsed.path.ends_with('/')) parsed.path.pop_back();
  // An IPv6 host stands in brackets because it has colons itself, which would be taken for the
  // start of the port.
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return Fail(Code::kUserException, "Bad URL host.");
    parsed.host = authority.substr(1, close - 1);
    authority.remove_prefix(close + 1);
    if (!authority.empty() && !authority.starts_with(':')) {
      return Fail(Code::kUserException, "Bad URL host.");
    }
  } else {
    parsed.host = authority.substr(0, authority.find(':'));
    authority.remove_prefix(parsed.host.size());
  }
  // Without a colon the port stays as HttpUrl sets it. A colon with nothing after it makes the
  // port empty, which is refused below.
  if (authority.starts_with(':')) parsed.port = authority.substr(1);
  if (parsed.host.empty() || parsed.port.empty() ||
      parsed.port.find_first_not_of("0123456789") != std::string::npos) {
    return Fail(Code::kUserException, "The URL '", url, "' names no host and port.");
  }
  return parsed;
}

// Escapes the slash as well, as %2F, so that the text remains a single segment of a path.
std::string EscapeSegment(std::string_view text) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      escaped += c;
    } else {
      escaped += {'%', kDigits[byte >> 4], kDigits[byte & 15]};
    }
  }
  return escaped;
}

// `method` and `target` go into the request as they are, so the caller escapes the target first.
// It should begin with a slash, since the path may be empty.
Result<HttpResponse> HttpRequest(const HttpUrl& url, std::string_view method,
                                 std::string_view target, std::string_view body,
                                 std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  const UniqueFd socket = TRY(Connect(url, deadline));
  // Only a host that was in brackets can contain a colon. ParseHttpUrl took the brackets off, and
  // the Host header needs them back.
  const bool ipv6 = url.host.find(':') != std::string::npos;
  const std::string request =
      Concat(method, ' ', url.path, target, " HTTP/1.1\r\nHost: ", ipv6 ? "[" : "", url.host,
             ipv6 ? "]" : "", ':', url.port,
             "\r\nConnection: close\r\nContent-Length: ", body.size(), "\r\n\r\n", body);
  TRY(SendAll(socket.get(), request, url, deadline));
  const std::string received = TRY(ReceiveAll(socket.get(), url, deadline));
  return ParseResponse(received, url);
}

}  // namespace dbserver::replication
