#pragma once

#include <functional>
#include <string_view>

namespace admintool::bench {

// Called by a side once it is ready to work: what it did before, such as logging in or opening a
// file, is not timed. A side that never calls it is timed from its start.
using StartClock = std::function<void()>;
using Readied = std::function<void(const StartClock& start)>;

// Called in this process before and after each run of our side, untimed: to follow the peak
// memory of a server that our side talks to, say.
struct AroundOurs {
  std::function<void()> before = [] {};
  std::function<void()> after = [] {};
};

// Times two ways of doing the same work, best of three, each in a child process, and prints one
// row of the table: both times, their ratio and our peak memory. Ends the program if either fails.
void Compare(std::string_view name, const std::function<void()>& ours, std::string_view peer_name,
             const std::function<void()>& peer, const AroundOurs& around = {});

void CompareReady(std::string_view name, const Readied& ours, std::string_view peer_name,
                  const Readied& peer, const AroundOurs& around = {});

// Prints a row of a memory figure alone, such as that of a server beside its client's.
void ReportMemory(std::string_view name, double mib, std::string_view note);

// Keeps the compiler from discarding the computation of `value`.
template <typename T>
void Keep(const T& value) {
  asm volatile("" : : "g"(&value) : "memory");
}

}  // namespace admintool::bench
