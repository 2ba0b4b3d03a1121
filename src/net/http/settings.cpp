#include "net/http/settings.h"

namespace admintool {
namespace {

std::vector<std::string_view> EveryValue(OptionList& options, const char* name) {
  std::vector<std::string_view> values;
  for (const OptionListNode* node = options.FindFirst(name, OptionList::kMarkUsed); node != nullptr;
       node = options.FindNext(name, node, OptionList::kMarkUsed)) {
    values.push_back(node->value());
  }
  return values;
}

void CheckPair(const HttpSettings::Credentials& credentials, ClientSyncStreamBase& layer,
               CSSError& error) {
  if (credentials.userid && !credentials.password) {
    layer.WriteLine(trace::kError, "getOptions: http auth user supplied, but no password");
    error.Set(stream_error::kUserWithoutPassword);
  } else if (credentials.password && !credentials.userid) {
    layer.WriteLine(trace::kError, "getOptions: http auth password supplied, but no user");
    error.Set(stream_error::kPasswordWithoutUser);
  }
}

}  // namespace

bool HttpSettings::getOptions(OptionList& options, ClientSyncStreamBase& layer, CSSError& error) {
  const auto text = [&](const char* name) {
    std::string_view value;
    return layer.getValue(options, value, name) ? std::optional(value) : std::nullopt;
  };
  layer.getValue(options, _using_https, "_using_https");
  layer.getValue(options, _is_persistent, "persistent");
  const std::string_view version = text("version").value_or("1.1");
  _using_v11 = version == "1.1";
  if (!_using_v11 && version != "1.0") error.Set(stream_error::kHttpVersion, 0, version);

  _using_proxy = text("proxy_host") || text("proxy_port");
  layer.getValue(options, _host, "host");
  layer.getValue(options, _port, "_default_port");
  layer.getValue(options, _port, "port");
  _client_id = text("_client_id_");
  _url_suffix = text("url_suffix");
  layer.getValue(options, _user_agent, "_user_agent");
  _custom_headers = EveryValue(options, "custom_header");
  _set_cookies = EveryValue(options, "set_cookie");

  _server = {text("http_userid"), text("http_password")};
  _proxy = {text("http_proxy_userid"), text("http_proxy_password")};
  CheckPair(_server, layer, error);
  CheckPair(_proxy, layer, error);

  layer.GetBufferSize(options, _content_buffer_size, "buffer_size");
  layer.getValue(options, _buffer_responses, "http_buffer_responses");
  layer.getValue(options, _enable_resumption, "_http_enable_resumption");
  _auth_url_suffix = text("_auth_url_suffix");
  _auth_content = text("_auth_content");
  return !error.IsSet();
}

}  // namespace admintool
