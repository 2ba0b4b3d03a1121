// Writes dates in tests as text, without the code under test.
#pragma once

#include <cstdio>
#include <string>

#include "locale/datetime/date.h"

namespace admintool::test {

// From "2013-02-05 14:07:09.050000", which may stop after any field.
inline a_timestamp At(const char* text) {
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0, micro = 0;
  std::sscanf(text, "%d-%d-%d %d:%d:%d.%d", &year, &month, &day, &hour, &minute, &second, &micro);
  return {jday(month, day, year) + hour * 60 + minute, second * 1'000'000u + micro};
}

inline datetime TimeAt(const char* text) { return timestamptotime(At(text)); }

inline std::string Shown(const datetime& time) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06u", time.year, time.month + 1,
                time.day, time.hour, time.minute, time.second, time.microsecond);
  return text;
}

inline std::string Shown(a_timestamp timestamp) { return Shown(timestamptotime(timestamp)); }

}  // namespace admintool::test
