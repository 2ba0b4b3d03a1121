#pragma once

namespace admintool {

// Writes one error line to the system log under the identity `engine_name`.
void GenerateErrorLog(const char* log_msg, const char* engine_name);

}  // namespace admintool
