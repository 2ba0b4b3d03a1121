#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "net/layers/base.h"

namespace admintool {

// The options of the HTTP layer. The texts are those of the option list.
struct HttpSettings {
  struct Credentials {
    std::optional<std::string_view> userid;
    std::optional<std::string_view> password;
  };

  // False with the cause in `error`.
  bool getOptions(OptionList& options, ClientSyncStreamBase& layer, CSSError& error);

  bool _is_persistent = true;
  bool _using_v11 = true;
  bool _using_proxy = false;
  bool _using_https = false;
  std::string_view _host = "localhost";
  std::string_view _port = "80";
  std::optional<std::string_view> _client_id;
  std::optional<std::string_view> _url_suffix;
  std::string_view _user_agent = "ZAZeraro/16.0.0.428";
  std::vector<std::string_view> _custom_headers;
  std::vector<std::string_view> _set_cookies;
  Credentials _server;
  Credentials _proxy;
  uint32_t _content_buffer_size = 65536;
  bool _buffer_responses = false;
  bool _enable_resumption = true;
  // Either asks for one request of its own after connecting, to log in to a web front end.
  std::optional<std::string_view> _auth_url_suffix;
  std::optional<std::string_view> _auth_content;
};

}  // namespace admintool
