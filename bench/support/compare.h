#pragma once

#include <functional>
#include <string_view>

namespace admintool::bench {

// Times two ways of doing the same work, best of three, each in a child process, and prints one
// row of the table: both times, their ratio and our peak memory. Ends the program if either fails.
void Compare(std::string_view name, const std::function<void()>& ours, std::string_view peer_name,
             const std::function<void()>& peer);

// Keeps the compiler from discarding the computation of `value`.
template <typename T>
void Keep(const T& value) {
  asm volatile("" : : "g"(&value) : "memory");
}

}  // namespace admintool::bench
