#include "base/os/environment.h"

#include <cstdlib>
#include <string_view>

namespace admintool {

std::optional<std::string> ut_getenv(ZString name, std::size_t size) {
  const char* value = ut_getenv2(name);
  if (value == nullptr) return std::nullopt;
  return std::string(std::string_view(value).substr(0, size == 0 ? 0 : size - 1));
}

const char* ut_getenv2(ZString name) { return std::getenv(name.c_str()); }

}  // namespace admintool
