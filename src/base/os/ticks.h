// Two clocks that count in ticks: a cheap monotonic one for time-outs, and the time of day. Any
// thread may sample them.
#pragma once

#include <cstdint>

namespace admintool {

// Reads the timer's rate and ties it to the time of day. The first sample does so by itself.
bool timelib_init();
inline void timelib_fini() {}

// A moment or a span of time. The conversions truncate.
class a_tick {
 public:
  virtual std::uint64_t ticks_per_second() const = 0;

  std::uint64_t ticks() const { return _tick; }
  std::uint64_t microSeconds() const;
  std::uint64_t milliSeconds() const;
  std::uint64_t seconds() const;
  std::uint64_t minutes() const;
  std::uint64_t hours() const;

 protected:
  explicit a_tick(std::uint64_t tick) : _tick(tick) {}
  ~a_tick() = default;

  std::uint64_t _tick;
};

// The monotonic clock, usually in hundredths of a second:
//
//   const auto start = a_timer_tick::Now();
//   while ((a_timer_tick::Now() - start).milliSeconds() < limit) ...
class a_timer_tick final : public a_tick {
 public:
  explicit a_timer_tick(std::uint64_t tick = 0) : a_tick(tick) {}
  static a_timer_tick Now();

  void sample();
  std::uint64_t ticks_per_second() const override;

  // The time that has passed since `earlier`.
  a_timer_tick operator-(const a_timer_tick& earlier) const {
    return a_timer_tick(_tick - earlier._tick);
  }

 private:
  friend class a_tod_tick;

  // How many microseconds the time of day had drifted from the timer when this was sampled.
  std::int64_t _diff = 0;
};

// Microseconds since 1970-01-01 00:00 UTC. The date layer's to_timestamp gives its local time.
class a_tod_tick final : public a_tick {
 public:
  static constexpr std::uint64_t TicksPerSecond = 1'000'000;

  explicit a_tod_tick(std::uint64_t microseconds = 0) : a_tick(microseconds) {}
  // The time of day at which `timer` was sampled.
  explicit a_tod_tick(const a_timer_tick& timer);
  static a_tod_tick Now();

  void sample();
  std::uint64_t ticks_per_second() const override { return TicksPerSecond; }
};

// Widens a wrapping counter: the low 31 bits of `reading` with the higher bits that follow from the
// `last` widened value. Right as long as readings are less than 2^30 apart.
constexpr std::uint64_t ExtendWrappingCount(std::uint64_t last, std::uint64_t reading) {
  constexpr std::uint64_t kPeriod = std::uint64_t{1} << 31;
  const std::uint64_t count = (last & ~(kPeriod - 1)) | (reading & (kPeriod - 1));
  return count + kPeriod / 2 < last ? count + kPeriod : count;
}

}  // namespace admintool
