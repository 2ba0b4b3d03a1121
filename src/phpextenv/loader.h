// The module as the runtime's language loader.
#pragma once

#include <optional>

#include "phpextenv/host.h"

namespace admintool::php {

struct Login {
  const char* server;
  const char* database;
  const char* user;
  const char* password;
};

// Connects, and has the PHP function named by `exec` serve every call until the server stops the
// runtime. Returns the runtime's final status, or nothing for a failure. A failing main loop ends
// the process with status 1.
std::optional<int> RunRuntime(const zval& exec, const Login& login);

// For the module's shut-down: ends a runtime that the interpreter left by exit() or a fatal error.
void AbandonRuntime();

}  // namespace admintool::php
