/*
 * Runs each side of a comparison in a forked child and prints one table row. CompareReady
 * alternates the sides for three rounds, calling the `around` hooks in the parent, and RunOnce
 * folds each run into a Best. Compare wraps plain functions that never restart the clock, so their
 * whole run counts. Because the work happens in a child, nothing it changes in memory carries over
 * to the next run.
 */
#include "support/compare.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace admintool::bench {
namespace {

constexpr int kRounds = 3;

// Keeps the shortest time but the largest memory. Infinity lets the first run set the time.
struct Best {
  double seconds = std::numeric_limits<double>::infinity();
  double peak_mib = 0;
};

// The child tells the parent through a pipe when its clock started; the steady clock is the
// machine's, so the parent can take it from there to the child's end.
void RunOnce(const Readied& work, Best& best) {
  using Clock = std::chrono::steady_clock;
  // Text still buffered at the fork would exist in both processes and could be printed twice.
  std::fflush(nullptr);
  int ends[2];
  if (pipe(ends) != 0) {
    std::fputs("A benchmark failed.\n", stderr);
    std::exit(EXIT_FAILURE);
  }
  // Taken before the fork, so a side that never calls `start` still sends a valid time.
  Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    work([&start] { start = Clock::now(); });
    const int64_t ticks = start.time_since_epoch().count();
    // _exit skips the parent's exit handlers and static destructors, which the child has
    // inherited.
    _exit(write(ends[1], &ticks, sizeof ticks) == sizeof ticks ? 0 : 1);
  }
  // With its own write end open, the parent would wait forever in read for a child that wrote
  // nothing.
  close(ends[1]);
  int status = 0;
  rusage usage{};
  int64_t ticks = 0;
  // The eight bytes fit in the pipe's buffer, so the child can write and end before the parent
  // reads.
  const bool ran = child > 0 && wait4(child, &status, 0, &usage) == child && status == 0 &&
                   read(ends[0], &ticks, sizeof ticks) == sizeof ticks;
  close(ends[0]);
  if (!ran) {
    std::fputs("A benchmark failed.\n", stderr);
    std::exit(EXIT_FAILURE);
  }
  start = std::max(start, Clock::time_point(Clock::duration(ticks)));
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  best.seconds = std::min(best.seconds, elapsed.count());
  // Linux gives ru_maxrss in KiB.
  best.peak_mib = std::max(best.peak_mib, static_cast<double>(usage.ru_maxrss) / 1024);
}

}  // namespace

void CompareReady(std::string_view name, const Readied& ours, std::string_view peer_name,
                  const Readied& peer, const AroundOurs& around) {
  Best our_best;
  Best peer_best;
  for (int round = 0; round < kRounds; ++round) {
    around.before();
    RunOnce(ours, our_best);
    around.after();
    RunOnce(peer, peer_best);
  }
  // A ratio below 1 means that our side is faster: 2 s against 4 s prints 0.50x.
  std::printf("%-44s %8.3f s %8.3f s %6.2fx %5.0f MiB  %s\n", std::string(name).c_str(),
              our_best.seconds, peer_best.seconds, our_best.seconds / peer_best.seconds,
              our_best.peak_mib, std::string(peer_name).c_str());
}

void Compare(std::string_view name, const std::function<void()>& ours, std::string_view peer_name,
             const std::function<void()>& peer, const AroundOurs& around) {
  CompareReady(
      name, [&](const StartClock&) { ours(); }, peer_name, [&](const StartClock&) { peer(); },
      around);
}

void ReportMemory(std::string_view name, double mib, std::string_view note) {
  // The empty columns are as wide as the times and the ratio above, so the memory figures line up.
  std::printf("%-44s %10s %10s %7s %5.0f MiB  %s\n", std::string(name).c_str(), "", "", "", mib,
              std::string(note).c_str());
}

}  // namespace admintool::bench
