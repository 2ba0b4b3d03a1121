// The three forms of a date and time, and the conversions between them.
//
// Days are numbered in the proleptic Gregorian calendar, with 0000-03-01 as day 1. Day 0 and year 0
// stand for "no date".
#pragma once

#include <cstdint>

namespace admintool {

// Day number * 1440 + minute of the day. Dates too late for that take the "big form": the day
// number with the bits of kBigDateMark set, and no time of day. Every reader accepts both forms.
using a_date = uint32_t;
inline constexpr a_date kBigDateMark = 0xF8000000;

struct a_timestamp {
  a_date date = 0;
  uint32_t seconds = 0;  // microseconds within the minute

  friend bool operator==(const a_timestamp&, const a_timestamp&) = default;
};

// Laid out like the client library's date-time record.
struct datetime {
  uint16_t year = 0;
  uint8_t month = 0;         // 0 to 11
  uint8_t day_of_week = 0;   // 0 is Sunday
  uint16_t day_of_year = 0;  // from 0
  uint8_t day = 0;           // 1 to 31
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint32_t microsecond = 0;

  friend bool operator==(const datetime&, const datetime&) = default;
};
static_assert(sizeof(datetime) == 16);

// Midnight of a calendar date, with months from 1; 0 for year 0. Big form from the year 7911 on.
a_date jday(int month, int day, int year);
// The same, where month 0 is December of the year before and 13 is January of the next.
a_date jymd(int year, int month, int day);
int32_t jday_since_1900(int month, int day, int year);

// These two ignore the day of the week and of the year, and from 7911 on the hour and minute.
a_date timetojdate(const datetime& time);
a_timestamp timetotimestamp(const datetime& time);

// What timetotimestamp gives of the moment `microseconds` into the day that calendar::DayNumber
// numbers `day`, without a calendar date on the way. The day lies in the years 1 to 9999; a day
// from 0000-03-01 to 0000-12-31, which no calendar date of the year 0 gives, keeps its number.
a_timestamp DayTimestamp(int64_t day, int64_t microseconds);

datetime jdatetotime(a_date date);
datetime timestamptotime(a_timestamp timestamp);

uint32_t jdate_date_component(a_date date);  // the day number
uint32_t jdate_time_component(a_date date);  // the minute of the day
a_date jdate_DATE(a_date date);              // the same day at midnight

// The database stores minutes since 1600-02-29, and big-form days in a range of their own.
a_date jdate_from_db(uint32_t stored);
uint32_t jdate_to_db(a_date date);

// The calendar date of `date` with the time of day of `time`.
a_timestamp mergedatetime(a_timestamp date, a_timestamp time);
// Drops the fraction of the second.
void truncate_timestamp(a_timestamp& timestamp);

// Whether the year is 1 to 9999, the day exists, and hour, minute and second are in range.
bool validDatetime(const datetime& time);

}  // namespace admintool
