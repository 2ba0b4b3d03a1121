#include "base/os/ticks.h"

#include <sys/times.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

#include "base/thread/mutex.h"

namespace admintool {
namespace {

constexpr std::uint64_t kMillisecondsPerSecond = 1000;
constexpr std::uint64_t kMicrosecondsPerSecond = a_tod_tick::TicksPerSecond;
constexpr std::uint64_t kSecondsPerMinute = 60;
constexpr std::uint64_t kMinutesPerHour = 60;
constexpr std::uint64_t kSecondsBetweenCorrections = 5;

// `count` ticks of one rate in ticks of another.
std::uint64_t Rescale(std::uint64_t count, std::uint64_t from_rate, std::uint64_t to_rate) {
  // Whole seconds first: the plain product would overflow for a time of day.
  return count / from_rate * to_rate + count % from_rate * to_rate / from_rate;
}

std::uint64_t TimerRate() {
  static const std::uint64_t ticks_per_second = ::sysconf(_SC_CLK_TCK);
  return ticks_per_second;
}

std::uint64_t ReadTimer() {
  tms process_times{};
  return ::times(&process_times);
}

// Ties the timer to the time of day, for the whole process.
class TimerState {
 public:
  struct Sample {
    std::uint64_t tick;
    std::int64_t correction;
  };

  static TimerState& Get() {
    static TimerState state;
    return state;
  }

  Sample Take() {
    const std::lock_guard lock(mutex_);
    LastTick = ExtendWrappingCount(LastTick, ReadTimer());
    if (LastTick - LastTODTick > kSecondsBetweenCorrections * TimerRate()) {
      LastTODTick = LastTick;
      diffTOD = static_cast<std::int64_t>(a_tod_tick::Now().ticks() - TimeOfDayAt(LastTick));
    }
    return {LastTick, diffTOD};
  }

  // Without the correction.
  std::uint64_t TimeOfDayAt(std::uint64_t tick) const {
    return BaseTOD + Rescale(tick, TimerRate(), kMicrosecondsPerSecond) -
           Rescale(BaseTick, TimerRate(), kMicrosecondsPerSecond);
  }

 private:
  const std::uint64_t BaseTick = ReadTimer();
  const std::uint64_t BaseTOD = a_tod_tick::Now().ticks();

  Mutex mutex_;
  std::uint64_t LastTick = BaseTick;
  std::uint64_t LastTODTick = BaseTick;  // when diffTOD was last measured
  std::int64_t diffTOD = 0;
};

}  // namespace

bool timelib_init() {
  TimerState::Get();
  return true;
}

std::uint64_t a_tick::microSeconds() const {
  return Rescale(_tick, ticks_per_second(), kMicrosecondsPerSecond);
}

std::uint64_t a_tick::milliSeconds() const {
  return Rescale(_tick, ticks_per_second(), kMillisecondsPerSecond);
}

std::uint64_t a_tick::seconds() const { return _tick / ticks_per_second(); }

std::uint64_t a_tick::minutes() const { return seconds() / kSecondsPerMinute; }

std::uint64_t a_tick::hours() const { return minutes() / kMinutesPerHour; }

a_timer_tick a_timer_tick::Now() {
  a_timer_tick now;
  now.sample();
  return now;
}

void a_timer_tick::sample() {
  const TimerState::Sample taken = TimerState::Get().Take();
  _tick = taken.tick;
  _diff = taken.correction;
}

std::uint64_t a_timer_tick::ticks_per_second() const { return TimerRate(); }

a_tod_tick::a_tod_tick(const a_timer_tick& timer)
    : a_tick(TimerState::Get().TimeOfDayAt(timer.ticks()) + timer._diff) {}

a_tod_tick a_tod_tick::Now() {
  const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
  return a_tod_tick(std::chrono::duration_cast<std::chrono::microseconds>(since_1970).count());
}

void a_tod_tick::sample() { *this = Now(); }

}  // namespace admintool
