// Measuring elapsed wall-clock time.
#pragma once

#include <cstdint>

namespace admintool {

// Milliseconds since one hour before the process's first call; never negative.
std::int64_t unix_clock();

// unix_clock in microseconds. Unlike the C library's function, this is not processor time.
std::int64_t clock();

// A stopwatch that adds up the periods for which it ran. Its ticks are nanoseconds.
class a_high_frequency_timer {
 public:
  void reset() { *this = {}; }
  void start_timing();
  void stop_timing() { _cumulative_time = get_split_ticks(); }

  // The finished periods.
  std::int64_t get_cumulative_ticks() const { return _cumulative_time; }
  double get_cumulative_seconds() const { return convert_ticks_to_seconds(_cumulative_time); }

  // The finished periods and the one that is running.
  std::int64_t get_split_ticks() const;
  double get_split() const { return convert_ticks_to_seconds(get_split_ticks()); }

  static constexpr std::int64_t get_timer_frequency() { return 1'000'000'000; }
  static constexpr double convert_ticks_to_seconds(std::int64_t ticks) {
    return static_cast<double>(ticks) / static_cast<double>(get_timer_frequency());
  }

 private:
  std::int64_t _cumulative_time = 0;
  std::int64_t _start_time = 0;
};

}  // namespace admintool
