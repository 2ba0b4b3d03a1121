/*
 * Produces millisecond readings that keep counting when the system's counter wraps, and turns them
 * into local time. The process keeps one base, a reading paired with the local time taken right
 * after it, and a conversion adds the distance from that base. A later change of the zone's offset
 * therefore does not show in converted times.
 */
#include "locale/datetime/fast_clock.h"

#include <atomic>

#include "base/os/elapsed.h"
#include "base/os/ticks.h"
#include "locale/datetime/arithmetic.h"
#include "locale/datetime/calendar.h"
#include "locale/datetime/clock.h"

namespace admintool {
namespace {

a_fast_tod Read() {
  static std::atomic<uint64_t> last_reading = 0;
  // The clock is read after the last reading is, so a wrap that another thread has already counted
  // cannot be counted against an older time.
  uint64_t last = last_reading;
  uint64_t reading = 0;
  // A failed exchange loads the newer value into `last`, and the clock is read again to match it.
  do {
    reading = ExtendWrappingCount(last, unix_clock());
  } while (!last_reading.compare_exchange_weak(last, reading));
  return static_cast<a_fast_tod>(reading);
}

struct Base {
  // Members are initialized in this order, so the reading comes just before its time.
  a_fast_tod reading = Read();
  a_timestamp time = timestampnow();
};

const Base& FirstReading() {
  static const Base base;
  return base;
}

}  // namespace

a_fast_tod current_fast_tod() {
  // Fixes the base before the reading is taken; otherwise it would wait for the first conversion.
  FirstReading();
  return Read();
}

int64_t fast_tod_diff_ms(a_fast_tod a, a_fast_tod b) { return a - b; }

int64_t fast_tod_diff_ts(a_fast_tod a, a_fast_tod b) { return (a - b) * calendar::kMicrosPerMilli; }

a_timestamp fast_tod_to_timestamp_with_base(a_fast_tod reading, a_fast_tod base_reading,
                                            a_timestamp base_time) {
  if (reading == 0) return {};
  return timestamp_add_to_base(base_time, fast_tod_diff_ts(reading, base_reading));
}

a_timestamp fast_tod_to_timestamp(a_fast_tod reading) {
  const Base& base = FirstReading();
  return fast_tod_to_timestamp_with_base(reading, base.reading, base.time);
}

datetime fast_tod_to_datetime(a_fast_tod reading) {
  return timestamptotime(fast_tod_to_timestamp(reading));
}

a_timestamp timestamp_add_to_base(a_timestamp base, int64_t microseconds) {
  timestamp_ADDMICROSECONDS(base, microseconds);
  return base;
}

}  // namespace admintool
