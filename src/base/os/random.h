#pragma once

#include <cstdint>
#include <span>

namespace admintool {

// Fills `bytes` from the kernel's random source, which is fit for keys and passwords.
[[nodiscard]] bool FillSystemRandom(std::span<std::uint8_t> bytes);

}  // namespace admintool
