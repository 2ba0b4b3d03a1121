#include "phpextenv/sapi.h"

#include "phpextenv/host.h"

#include <php_variables.h>
#include <syslog.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "phpextenv/request.h"
#include "sql/quoting.h"

namespace admintool::php {

an_ee_handle EeHandle = nullptr;

namespace {

// The host's table while ours is installed; its name is null otherwise.
sapi_module_struct old_sapi_module{};
// The server context that goes with that table, which is not ours to read or free.
void* old_server_context = nullptr;

constexpr char kServerVariablesQuery[] =
    "select property( 'ProductName' ) || ' ' || property( 'ProductVersion' ), "
    "isnull( http_header( 'Host' ), "
    "        if connection_property( 'ServerNodeAddress' ) "
    "                = '' then "
    "            property( 'MachineName' ) "
    "        else "
    "            connection_property( 'ServerNodeAddress' )"
    "        endif ),"
    "connection_property( 'ServerPort' ), "
    "if connection_property( 'ClientNodeAddress' ) = '' then "
    "    property( 'MachineName' ) "
    "else "
    "    connection_property( 'ClientNodeAddress' ) "
    "endif, "
    "connection_property( 'AuthType' ), "
    "connection_property( 'UserID' )";

void SetResponseHeader(std::string_view name, std::string_view value) {
  if (EeHandle == nullptr) return;
  const std::string call =
      "call qd_set_http_header(" + QuoteLiteral(name) + ',' + QuoteLiteral(value) + ");";
  ee_execute(EeHandle, call.c_str());
}

size_t php_quendra_ub_write(const char* text, size_t length) noexcept {
  if (EeHandle != nullptr) return ee_write_string(EeHandle, text, length);
  return old_sapi_module.ub_write != nullptr ? old_sapi_module.ub_write(text, length) : 0;
}

void php_quendra_log_message(const char* message, int /*priority*/) noexcept {
  LogText(message, std::strlen(message));
}

int php_quendra_header_handler(sapi_header_struct* line, sapi_header_op_enum operation,
                               sapi_headers_struct*) noexcept {
  if (operation != SAPI_HEADER_ADD && operation != SAPI_HEADER_REPLACE) return SAPI_HEADER_ADD;
  if (const auto header = ParseHeaderLine({line->header, line->header_len})) {
    SetResponseHeader(header->name, header->value);
    SG(request_info).no_headers = false;
  }
  return SAPI_HEADER_ADD;
}

int php_quendra_send_headers(sapi_headers_struct* headers) noexcept {
  constexpr int kStatusOk = 200;
  const int code = headers->http_response_code;
  char status[16];
  snprintf(status, sizeof status, "%03d", code != 0 ? code : kStatusOk);
  SetResponseHeader("@HttpStatus", status);
  return SAPI_HEADER_SENT_SUCCESSFULLY;
}

size_t php_quendra_read_post(char* buffer, size_t count) noexcept {
  if (ServerContext() == nullptr) return 0;
  const std::string& body = ServerContext()->request_body;
  return body.copy(buffer, count, std::min<size_t>(SG(read_post_bytes), body.size()));
}

char* php_quendra_read_cookies() noexcept {
  return ServerContext() != nullptr ? ServerContext()->Header("Cookie") : nullptr;
}

void Register(zval* array, const char* name, const char* value) {
  if (value != nullptr) php_register_variable(name, value, array);
}

void RegisterConnectionVariables(zval* array) {
  static constexpr const char* kNames[] = {"SERVER_SOFTWARE", "SERVER_NAME", "SERVER_PORT",
                                           "REMOTE_ADDR",     "AUTH_TYPE",   "REMOTE_USER"};
  constexpr size_t kAuthType = 4;
  const auto row = QueryServer(kServerVariablesQuery, {256, 256, 10, 40, 256, 256});
  if (!row) return;
  const size_t count = (*row)[kAuthType].empty() ? kAuthType : std::size(kNames);
  for (size_t i = 0; i < count; ++i) Register(array, kNames[i], (*row)[i].c_str());
}

void php_quendra_register_variables(zval* array) noexcept {
  RegisterConnectionVariables(array);

  const qd_server_context* context = ServerContext();
  const sapi_request_info& request = SG(request_info);
  Register(array, "GATEWAY_INTERFACE", "CGI/1.1");
  if (context != nullptr) Register(array, "SERVER_PROTOCOL", context->protocol_version.c_str());
  Register(array, "REQUEST_METHOD", request.request_method);
  for (const char* name : {"PATH_INFO", "PATH_TRANSLATED", "SCRIPT_NAME"}) {
    Register(array, name, request.path_translated);
  }
  Register(array, "QUERY_STRING", request.query_string);
  Register(array, "PHP_SELF", request.request_uri);

  if (context == nullptr) return;
  for (const qd_http_header& header : context->headers) {
    if (const auto name = ServerVariableName(header.name)) {
      Register(array, name->c_str(), header.value.c_str());
    }
  }
}

const sapi_module_struct quendra_sapi_module = {
    .name = const_cast<char*>("quendra"),
    .pretty_name = const_cast<char*>("Quendra"),
    .ub_write = php_quendra_ub_write,
    .header_handler = php_quendra_header_handler,
    .send_headers = php_quendra_send_headers,
    .read_post = php_quendra_read_post,
    .read_cookies = php_quendra_read_cookies,
    .register_server_variables = php_quendra_register_variables,
    .log_message = php_quendra_log_message,
};

}  // namespace

void InstallSapi() {
  old_sapi_module = sapi_module;
  old_server_context = std::exchange(SG(server_context), nullptr);
  sapi_module = quendra_sapi_module;
  host::InheritSapiEntries(old_sapi_module, sapi_module);
}

void RestoreSapi() {
  if (old_sapi_module.name == nullptr) return;
  sapi_module = old_sapi_module;
  SG(server_context) = old_server_context;
  old_sapi_module.name = nullptr;
}

void LogText(const char* text, size_t length) {
  if (EeHandle != nullptr) {
    ee_write_string(EeHandle, text, length);
  } else if (old_sapi_module.log_message != nullptr) {
    old_sapi_module.log_message(text, LOG_ERR);
  }
}

std::optional<std::vector<std::string>> QueryServer(const char* query,
                                                    const std::vector<size_t>& sizes) {
  std::vector<std::string> row(sizes.size());
  std::vector<char*> buffers;
  for (size_t i = 0; i < sizes.size(); ++i) {
    row[i].resize(sizes[i]);
    buffers.push_back(row[i].data());
  }
  const int count = static_cast<int>(row.size());
  if (ee_execute_any(EeHandle, query, count, buffers.data(), sizes.data()) != 0) return {};
  for (std::string& column : row) column.resize(std::strlen(column.c_str()));
  return row;
}

}  // namespace admintool::php
