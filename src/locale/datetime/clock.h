// The current local time, and the local zone's distance from UTC.
#pragma once

#include <cstdint>
#include <ctime>

#include "locale/datetime/date.h"

namespace admintool {

class a_tod_tick;

datetime timenow();
datetime timetoday();  // at midnight
a_date jnow();
a_date jtoday();
a_timestamp timestampnow();
a_timestamp timestampnow_truncated();  // to whole seconds

// The local time of a tick. A zero tick gives a zero timestamp.
a_timestamp to_timestamp(const a_tod_tick& tick);

enum TimeLocation : int { TL_LOCAL = 0, TL_GLOBAL = 1 };

// The current local time or UTC. Any other location leaves `result` as it is.
void FindCurrentTime(std::tm& result, TimeLocation location);

// Seconds east of UTC: now, and at a given local time.
int32_t GetCurrentTimeZoneAdjustment();
int32_t UTCoffset(const datetime& local);

// These shift by the offset now in force, whatever the date. Zero stays zero.
a_timestamp timestamp_utc_to_local(a_timestamp utc);
a_timestamp timestamp_local_to_utc(a_timestamp local);
a_date date_utc_to_local(a_date utc);
a_date date_local_to_utc(a_date local);

}  // namespace admintool
