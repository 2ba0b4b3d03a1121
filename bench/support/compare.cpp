#include "support/compare.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace admintool::bench {
namespace {

constexpr int kRounds = 3;

struct Best {
  double seconds = std::numeric_limits<double>::infinity();
  double peak_mib = 0;
};

void RunOnce(const std::function<void()>& work, Best& best) {
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    work();
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || status != 0) {
    std::fputs("A benchmark failed.\n", stderr);
    std::exit(EXIT_FAILURE);
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  best.seconds = std::min(best.seconds, elapsed.count());
  best.peak_mib = std::max(best.peak_mib, static_cast<double>(usage.ru_maxrss) / 1024);
}

}  // namespace

void Compare(std::string_view name, const std::function<void()>& ours, std::string_view peer_name,
             const std::function<void()>& peer) {
  Best our_best;
  Best peer_best;
  for (int round = 0; round < kRounds; ++round) {
    RunOnce(ours, our_best);
    RunOnce(peer, peer_best);
  }
  std::printf("%-44s %8.3f s %8.3f s %6.2fx %5.0f MiB  %s\n", std::string(name).c_str(),
              our_best.seconds, peer_best.seconds, our_best.seconds / peer_best.seconds,
              our_best.peak_mib, std::string(peer_name).c_str());
}

}  // namespace admintool::bench
