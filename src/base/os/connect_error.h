#pragma once

#include <cstdint>

namespace admintool {

// The result with which a tool ends when connecting failed with `sqlcode`.
int MapConnectError(std::int32_t sqlcode);

// The same from a communication area.
template <typename Sqlca>
int MapConnectError(const Sqlca* sqlca) {
  return MapConnectError(static_cast<std::int32_t>(sqlca->sqlcode));
}

}  // namespace admintool
