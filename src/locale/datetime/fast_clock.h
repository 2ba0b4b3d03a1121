// A cheap millisecond clock, whose readings can be turned into local time afterwards. Any thread
// may read it. No reading is 0, so 0 can stand for "never".
#pragma once

#include <cstdint>

#include "locale/datetime/date.h"

namespace admintool {

using a_fast_tod = int64_t;
using a_fast_timer = int64_t;

a_fast_tod current_fast_tod();
inline a_fast_timer current_fast_timer() { return current_fast_tod(); }
inline void fast_tod(a_fast_tod& reading) { reading = current_fast_tod(); }
inline void fast_timer(a_fast_timer& reading) { reading = current_fast_timer(); }

// a - b, in milliseconds and in microseconds.
int64_t fast_tod_diff_ms(a_fast_tod a, a_fast_tod b);
int64_t fast_tod_diff_ts(a_fast_tod a, a_fast_tod b);

// The time of `reading`, given that `base_reading` was taken at `base_time`. Zero stays zero.
a_timestamp fast_tod_to_timestamp_with_base(a_fast_tod reading, a_fast_tod base_reading,
                                            a_timestamp base_time);

// The same, based on the process's first reading.
a_timestamp fast_tod_to_timestamp(a_fast_tod reading);
datetime fast_tod_to_datetime(a_fast_tod reading);

a_timestamp timestamp_add_to_base(a_timestamp base, int64_t microseconds);

}  // namespace admintool
