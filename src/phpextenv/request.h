// The host's request state, which every call and every HTTP request sets up afresh.
#pragma once

#include "phpextenv/http_request.h"

namespace admintool::php {

// The HTTP request being served; null in a plain procedure call.
qd_server_context* ServerContext();

// Starts a request in place of the present one, with superglobals of its own. The host takes over
// `context`, which is null for a plain procedure call.
void StartRequest(qd_server_context* context);

// Releases the server context and leaves the host with no request, and no headers to send.
void ResetRequest();

}  // namespace admintool::php
