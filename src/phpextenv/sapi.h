// The module's own server interface, which routes the host's output, headers, request body and
// server variables to and from the database server.
#pragma once

#include <extenvrt.h>

#include <optional>
#include <string>
#include <vector>

namespace admintool::php {

// The runtime's handle; null outside the runtime.
extern an_ee_handle EeHandle;

// Swaps the module's table in, and the host's back. Restoring twice is harmless.
void InstallSapi();
void RestoreSapi();

// Writes to the runtime's output, or outside the runtime to the host's log if its table is saved.
void LogText(const char* text, size_t length);

// The first row of a query, each column cut to fit a terminated buffer of its size.
std::optional<std::vector<std::string>> QueryServer(const char* query,
                                                    const std::vector<size_t>& sizes);

}  // namespace admintool::php
