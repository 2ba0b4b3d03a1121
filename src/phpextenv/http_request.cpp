#include "phpextenv/http_request.h"

#include <algorithm>
#include <charconv>

#include "base/text/ascii.h"

namespace admintool::php {
namespace {

auto FindHeader(std::vector<qd_http_header>& headers, std::string_view name) {
  return std::ranges::find_if(headers,
                              [&](auto& header) { return EqualsIgnoreCase(header.name, name); });
}

// The block ends at its first line that is not a header. A repeated name keeps its last value.
std::vector<qd_http_header> ParseHeaderBlock(std::string_view text) {
  std::vector<qd_http_header> headers;
  while (!text.empty()) {
    std::string_view line = text.substr(0, text.find('\n'));
    text.remove_prefix(std::min(line.size() + 1, text.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);

    std::optional<qd_http_header> header = ParseHeaderLine(line);
    if (!header) break;
    if (const auto earlier = FindHeader(headers, header->name); earlier != headers.end()) {
      *earlier = std::move(*header);
    } else {
      headers.push_back(std::move(*header));
    }
  }
  return headers;
}

// The number behind the first `mark`; `text` is left standing behind that mark.
int NumberAfter(char mark, std::string_view& text) {
  const size_t position = text.find(mark);
  text.remove_prefix(position == text.npos ? text.size() : position + 1);
  uint16_t number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

}  // namespace

std::optional<qd_http_header> ParseHeaderLine(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == line.npos) return std::nullopt;
  const size_t value = std::min(line.find_first_not_of(" \t", colon + 1), line.size());
  return qd_http_header{std::string(line.substr(0, colon)), std::string(line.substr(value))};
}

std::optional<std::string> ServerVariableName(std::string_view header_name) {
  if (EqualsIgnoreCase(header_name, "Content-Length")) return "CONTENT_LENGTH";
  if (EqualsIgnoreCase(header_name, "Content-Type")) return "CONTENT_TYPE";
  if (header_name.starts_with('@') || EqualsIgnoreCase(header_name, "Authorization") ||
      EqualsIgnoreCase(header_name, "Proxy-Authorization")) {
    return std::nullopt;
  }
  std::string name = "HTTP_";
  for (const char c : header_name) {
    name += IsAsciiAlpha(c) || IsAsciiDigit(c) ? AsciiToUpper(c) : '_';
  }
  return name;
}

qd_server_context::qd_server_context(std::string_view request_method, std::string_view url,
                                     std::string_view version, std::string_view header_text,
                                     std::string_view body)
    : method(request_method),
      path(url.substr(0, url.find('?'))),
      protocol_version(version),
      headers(ParseHeaderBlock(header_text)),
      request_body(body) {
  if (path.size() < url.size()) query = url.substr(path.size() + 1);
}

char* qd_server_context::Header(std::string_view name) {
  const auto header = FindHeader(headers, name);
  return header != headers.end() ? header->value.data() : nullptr;
}

int qd_server_context::ProtocolNumber() const {
  std::string_view rest = protocol_version;
  const int major = NumberAfter('/', rest);
  return major * 1000 + NumberAfter('.', rest);
}

}  // namespace admintool::php
