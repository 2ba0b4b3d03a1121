#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace admintool::php {

struct qd_http_header {
  std::string name;
  std::string value;
};

// Splits "name: value", skipping the blanks before the value. Nothing without a colon.
std::optional<qd_http_header> ParseHeaderLine(std::string_view line);

// The server variable under which scripts see a request header; nothing for one they may not see.
std::optional<std::string> ServerVariableName(std::string_view header_name);

// One HTTP request that the server received. The host's request information points into it.
struct qd_server_context {
  qd_server_context(std::string_view request_method, std::string_view url, std::string_view version,
                    std::string_view header_text, std::string_view body);

  // The value of a header, whatever the case of its name; null when the request has none.
  char* Header(std::string_view name);

  // 1000 × major + minor; 0 when the version names none.
  int ProtocolNumber() const;

  std::string method;
  std::string path;
  std::optional<std::string> query;
  std::string protocol_version;
  std::vector<qd_http_header> headers;
  std::string request_body;
};

}  // namespace admintool::php
