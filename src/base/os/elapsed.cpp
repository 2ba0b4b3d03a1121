#include "base/os/elapsed.h"

#include <algorithm>
#include <chrono>

namespace admintool {
namespace {

using std::chrono::duration_cast;

std::int64_t SteadyNanoseconds() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return duration_cast<std::chrono::nanoseconds>(now).count();
}

}  // namespace

std::int64_t unix_clock() {
  // The hour keeps the readings apart when the system's clock is set back a little.
  static const auto origin = std::chrono::system_clock::now() - std::chrono::hours(1);
  const auto elapsed = std::chrono::system_clock::now() - origin;
  return std::max<std::int64_t>(duration_cast<std::chrono::milliseconds>(elapsed).count(), 0);
}

std::int64_t clock() {
  return std::chrono::microseconds(std::chrono::milliseconds(unix_clock())).count();
}

void a_high_frequency_timer::start_timing() { _start_time = SteadyNanoseconds(); }

std::int64_t a_high_frequency_timer::get_split_ticks() const {
  return _cumulative_time + SteadyNanoseconds() - _start_time;
}

}  // namespace admintool
