#include "base/failure/debugger.h"

#include <charconv>
#include <csignal>
#include <string_view>

#include "base/files/unique_fd.h"

namespace admintool {

bool ut_debugger_present() {
  constexpr size_t kStatusPrefixSize = 256;
  constexpr std::string_view kField = "TracerPid:";

  const UniqueFd file(_posix_open("/proc/self/status", O_RDONLY));
  char buffer[kStatusPrefixSize];
  const int64_t length = file ? _posix_read(file.get(), buffer, sizeof buffer) : -1;
  if (length < 0) return true;

  const std::string_view status(buffer, static_cast<size_t>(length));
  const size_t field = status.find(kField);
  if (field == std::string_view::npos) return true;
  const size_t number = status.find_first_not_of(" \t", field + kField.size());
  if (number == std::string_view::npos) return true;

  int tracer = -1;
  std::from_chars(buffer + number, buffer + length, tracer);
  return tracer != 0;
}

bool ut_enter_debugger(const char* /*text*/) {
  if (!ut_debugger_present()) return false;
  std::raise(SIGTRAP);
  return true;
}

}  // namespace admintool
