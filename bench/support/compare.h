#pragma once

#include <functional>
#include <string_view>

namespace admintool::bench {

// Times two ways of doing the same work, best of three, each in a child process, and prints one
// row of the table: both times, their ratio and our peak memory. Ends the program if either fails.
void Compare(std::string_view name, const std::function<void()>& ours, std::string_view peer_name,
             const std::function<void()>& peer);

// Called by a side once it is ready to work: what it did before, such as logging in or opening a
// file, is not timed. A side that never calls it is timed from its start.
using StartClock = std::function<void()>;
using Readied = std::function<void(const StartClock& start)>;
void CompareReady(std::string_view name, const Readied& ours, std::string_view peer_name,
                  const Readied& peer);

// Keeps the compiler from discarding the computation of `value`.
template <typename T>
void Keep(const T& value) {
  asm volatile("" : : "g"(&value) : "memory");
}

}  // namespace admintool::bench
