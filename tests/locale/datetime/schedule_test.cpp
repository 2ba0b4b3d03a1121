/*
 * Checks the parser that turns a schedule text and the current minute into a Schedule: a flag for
 * repeating intervals, then two numbers of minutes. For an interval both numbers are its length;
 * for windows they are the waits from now until opening and closing. Worked examples and refusals
 * come first. The last test then compares random windows with a plain search that steps through
 * time minute by minute.
 */
#include "locale/datetime/schedule.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "locale/datetime/jdate.h"
#include "locale/messages/format.h"
#include "moments.h"

namespace admintool {
namespace {

using namespace test;

std::optional<Schedule> Parsed(std::string_view text, a_date now) {
  return parseSchedule(OSJDate.languages(), OSJDate.collation(), text, now);
}

TEST(Schedule, Examples) {
  // A window within one day includes its closing minute: at 11:00 it is still open, with 0 left.
  // One that runs past midnight excludes it, so at 01:00 the next opening, 1320 minutes on, is
  // given. Of several windows the nearest counts; when two open together, the example closes with
  // the first one listed. Day 31 skips April, giving 20 + 31 = 51 days, and day 0 is the last day
  // of the month.
  const struct {
    const char* text;
    const char* now;
    Schedule schedule;
  } kCases[] = {
      {"EVERY:01:30", "2013", {true, 90, 90}},
      {"every: 9999:99", "2013", {true, 600'039, 600'039}},
      {"Infinite", "2013", {true, UINT32_MAX, UINT32_MAX}},
      {"EVERYDAY@10:00-11:00", "2013-04-10 11:00", {false, 0, 0}},
      {"EVERYDAY@10:00-11:00", "2013-04-10 11:30", {false, 1350, 1410}},
      {"EVERYDAY@23:00-01:00", "2013-04-10 23:30", {false, 0, 90}},
      {"EVERYDAY@23:00-01:00", "2013-04-11 01:00", {false, 1320, 1440}},
      {"everyday@ 12:00am-+1:05PM", "2013-04-10 00:00", {false, 0, 785}},
      {"EVERYDAY@24:00", "2013-04-10 00:00", {false, 0, 0}},
      {"WEEKDAY@09:00", "2013-04-13 12:00", {false, 2700, 2700}},
      {"Monday@08:00,fri@17:00", "2013-04-10 12:00", {false, 3180, 3180}},
      {"10@13:00-14:00,Wed@13:00-15:00", "2013-04-10 12:00", {false, 60, 120}},
      {"31@12:00", "2013-04-10 12:00", {false, 51 * 1440, 51 * 1440}},
      {"0@12:00", "2013-05-01 12:00", {false, 30 * 1440, 30 * 1440}},
      {"0@12:00", "2013-01-31 12:01", {false, 28 * 1440 - 1, 28 * 1440 - 1}},
  };
  for (const auto& [text, now, schedule] : kCases) {
    EXPECT_EQ(Parsed(text, At(now).date), schedule) << text << " at " << now;
  }
}

TEST(Schedule, Refusals) {
  // The limits are tight: four digits of hours, two of minutes, nothing after an interval. A
  // weekday is its short or full name, so "Mond" fails here although dates accept other prefixes.
  for (const char* text : {"",
                           "EVERY:",
                           "EVERY:10",
                           "EVERY:1:30PM",
                           "EVERY:-1:00",
                           "EVERY:10000:00",
                           "EVERY:1:100",
                           "EVERY:1:00,",
                           "INFINITE ",
                           "0",
                           "32@1:00",
                           "Mond@1:00",
                           "@1:00",
                           "EVERYDAY@10",
                           "EVERYDAY@25:00",
                           "EVERYDAY@10:60",
                           "EVERYDAY@0:00AM",
                           "EVERYDAY@13:00PM",
                           "EVERYDAY@1:00-",
                           "EVERYDAY@1:00-2:00-3:00",
                           "EVERYDAY@1:00,",
                           "EVERYDAY@10:00, WEEKDAY@11:00"}) {
    EXPECT_EQ(Parsed(text, jday(1, 1, 2013)), std::nullopt) << text;
  }
}

TEST(Schedule, EqualsAMinuteByMinuteSearch) {
  using DayTest = std::function<bool(a_date)>;
  const std::pair<const char*, DayTest> kHeads[] = {
      {"EVERYDAY", [](a_date) { return true; }},
      {"WEEKDAY", [](a_date day) { return jdatetotime(day).day_of_week % 6 != 0; }},
      {"Sunday", [](a_date day) { return jdatetotime(day).day_of_week == 0; }},
      {"Sat", [](a_date day) { return jdatetotime(day).day_of_week == 6; }},
      {"1", [](a_date day) { return jdatetotime(day).day == 1; }},
      {"29", [](a_date day) { return jdatetotime(day).day == 29; }},
      {"31", [](a_date day) { return jdatetotime(day).day == 31; }},
      {"0", [](a_date day) { return jdatetotime(day).month != jdatetotime(day + 1440).month; }},
  };
  std::mt19937 random(1);
  for (int i = 0; i < 800; ++i) {
    // Whole hours make now meet a window's edges often.
    const auto& [head, is_day] = kHeads[i % std::size(kHeads)];
    const uint32_t begin = random() % 24 * 60;
    const uint32_t end = random() % 24 * 60;
    // A whole hour, moved by -1, 0 or 1 minute, within 500 days from December 2011. That span
    // includes 29 February 2012.
    const a_date now = jday(12, 1, 2011) + random() % (500 * 24) * 60 + random() % 3 - 1;

    const bool overnight = end < begin;
    const auto is_open = [&, &is_day = is_day](a_date moment) {
      const uint32_t minute = moment % 1440;
      // The early part of an overnight window belongs to the day on which it opened, so the day
      // rule is asked about the day before. A Saturday window from 23:00 to 01:00 is open at 00:30
      // on Sunday.
      if (overnight && minute < end) return is_day(moment - 1440);
      return minute >= begin && (overnight || minute <= end) && is_day(moment);
    };
    a_date opens = now;
    while (!is_open(opens)) ++opens;
    // Starts from the opening, which is now itself when the window is already open, so the result
    // is the time remaining.
    a_date closes = opens;
    while (is_open(closes)) ++closes;
    // The search stops at the first closed minute. For an overnight window that is the closing
    // time, but a same-day window is still open then, so the search went one minute too far.
    if (!overnight) --closes;

    const std::string text = FormatText("%1@%2:00-%3:00", head, begin / 60, end / 60);
    ASSERT_EQ(Parsed(text, now), (Schedule{false, opens - now, closes - now}))
        << text << " at " << Shown(jdatetotime(now));
  }
}

}  // namespace
}  // namespace admintool
