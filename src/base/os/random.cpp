#include "base/os/random.h"

#include <sys/random.h>

#include <cerrno>

namespace admintool {

bool FillSystemRandom(std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::getrandom(bytes.data(), bytes.size(), 0);
    if (count >= 0) {
      bytes = bytes.subspan(count);
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace admintool
