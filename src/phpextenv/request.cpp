#include "phpextenv/request.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "phpextenv/host.h"
#include "phpextenv/superglobals.h"

namespace admintool::php {
namespace {

constexpr int kHttp10 = 1000;
constexpr int kStatusOk = 200;

void DescribeToHost(qd_server_context& context) {
  SG(server_context) = &context;
  sapi_request_info& request = SG(request_info);
  request.request_method = context.method.c_str();
  request.request_uri = request.path_translated = context.path.data();
  request.query_string = context.query ? context.query->data() : nullptr;
  request.content_type = context.Header("Content-Type");
  if (const char* length = context.Header("Content-Length")) {
    request.content_length = std::max(0L, std::strtol(length, nullptr, 10));
  }
}

}  // namespace

qd_server_context* ServerContext() { return static_cast<qd_server_context*>(SG(server_context)); }

void StartRequest(qd_server_context* context) {
  host::Deactivate();
  ResetRequest();
  if (context != nullptr) DescribeToHost(*context);
  sapi_activate();
  // Only now, since activation sets its own default.
  if (context != nullptr) SG(request_info).proto_num = context->ProtocolNumber();
  php_quendra_hash_environment();
}

void ResetRequest() {
  delete static_cast<qd_server_context*>(std::exchange(SG(server_context), nullptr));
  sapi_request_info& request = SG(request_info);
  request.request_method = request.content_type = nullptr;
  request.query_string = request.request_uri = request.path_translated = nullptr;
  request.cookie_data = request.auth_user = request.auth_password = request.auth_digest = nullptr;
  request.content_length = 0;
  request.proto_num = kHttp10;
  request.no_headers = true;
  SG(sapi_headers).http_response_code = kStatusOk;
  SG(headers_sent) = 0;
  host::ResetOutput();
}

}  // namespace admintool::php
