// Atomic compare-and-swap on plain integers. When `target` holds `expected` it receives `desired`
// and the result is true; otherwise `expected` receives what the target holds.
#pragma once

#include <atomic>
#include <cstdint>

namespace admintool {

inline bool CSwap(std::uint32_t& target, std::uint32_t& expected, std::uint32_t desired) {
  return std::atomic_ref(target).compare_exchange_strong(expected, desired);
}

inline bool CSwap64(std::uint64_t& target, std::uint64_t& expected, std::uint64_t desired) {
  return std::atomic_ref(target).compare_exchange_strong(expected, desired);
}

}  // namespace admintool
