#include "base/os/threads.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

#include "base/os/dll.h"

namespace admintool {
namespace {

constexpr std::int64_t kMillisecondsPerSecond = 1000;
constexpr std::int64_t kNanosecondsPerMillisecond = 1'000'000;

bool HasThreadLibrary() {
  pthread_t (*self)() = nullptr;
  return UTGetProcAddress(nullptr, "pthread_self", self) && self() != 0;
}

std::int64_t WholeMilliseconds(const timespec& time) {
  return time.tv_sec * kMillisecondsPerSecond + time.tv_nsec / kNanosecondsPerMillisecond;
}

}  // namespace

bool IsThreaded() {
  static const bool threaded = HasThreadLibrary();
  return threaded;
}

void delay(std::uint32_t milliseconds) {
  timespec left{.tv_sec = milliseconds / kMillisecondsPerSecond,
                .tv_nsec = milliseconds % kMillisecondsPerSecond * kNanosecondsPerMillisecond};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    // The time left is rounded up, so a flood of signals could make it grow for ever.
    if (WholeMilliseconds(left) >= milliseconds) break;
  }
}

}  // namespace admintool
