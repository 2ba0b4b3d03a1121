/*
 * Checks that text becomes the right date and time or is refused, by two routes: guided by a
 * picture, or in free form with a given order for ambiguous numbers. Tables of literal cases take
 * their expected values from TimeAt, which does not use the parser. Further tests compare omitted
 * parts with today's date, try weekday names under different collations, and write random moments
 * with Format to see that Parse returns them unchanged.
 */
#include "locale/datetime/parse.h"

#include <gtest/gtest.h>

#include <random>

#include "locale/collation/collation.h"
#include "locale/datetime/clock.h"
#include "locale/datetime/jdate.h"
#include "moments.h"

namespace admintool {
namespace {

using namespace test;
using enum a_date_order;

constexpr a_jdate_langstring_set kEnglish = {1, {&JDT_english_langstrings}};

// A null entry in a table stands for a refusal, which the parser reports as an empty optional.
std::optional<datetime> Expected(const char* time) {
  return time ? std::optional(TimeAt(time)) : std::nullopt;
}

TEST(DateParsing, ByPicture) {
  // Two-digit years split at 50: 49 is 2049 and 50 is 1950, while a yyyy field takes "13"
  // literally as year 13. Punctuation marks may replace one another, but a space may not replace a
  // slash. The text may stop before the time, or go on from the hour to minutes and seconds. A
  // picture that repeats a field, or has minutes without hours or seconds without minutes, refuses
  // its text.
  const struct {
    const char* picture;
    const char* text;
    const char* time;  // null when the text is refused
  } kCases[] = {
      {"YYMMDD", "490205", "2049-02-05"},
      {"YYMMDD", "500205 ", "1950-02-05"},
      {"YYMMDD", "130230", nullptr},
      {"YYMMDD", "130005", nullptr},
      {"YYMMDD", "130205AA", nullptr},
      {"DD/MM/YYYY", "5.2-2013", "2013-02-05"},
      {"DD/MM/YYYY", "29/2/2012", "2012-02-29"},
      {"DD/MM/YYYY", "29/2/1900", nullptr},
      {"DD/MM/YYYY", "5 2 2013", nullptr},
      {"dd Mmm, yyyy", "\t5  feb , 13", "0013-02-05"},
      {"dd Mmm yyyy", "5 February 2013", nullptr},
      {"yyyy-mm-ddthh", "2013-02-05T14:07:09.5", "2013-02-05 14:07:09.500000"},
      {"yyyy-mm-ddthh", "2013-02-05t14", nullptr},
      {"YYYY-MM-DD HH:NN:SS", "2013-02-05", "2013-02-05"},
      {"YYYY-MM-DD HH:NN:SS", "2013-02-05 2:07:09 pm", "2013-02-05 14:07:09"},
      {"YYYY-MM-DD HH:NN AA", "2013-02-05 12:07a", "2013-02-05 00:07"},
      {"YYYY-MM-DD HH:NN AA", "2013-02-05 13:07 AM", nullptr},
      {"YYYY-MM-DD HH:NN", "2013-02-05 24:00", nullptr},
      {"YYYY-MM-DD HH:NN:SS.SSS", "2013-02-05 1:2:3.1234567", nullptr},
      {"YYYY-MM-DD HH:SS", "2013-02-05 1:2", nullptr},
      {"HH:NN YYYY", "1:2", nullptr},
      {"YYYY NN", "2013 10", nullptr},
      {"DD-DD", "1-2", nullptr},
      {"YYY", "201", nullptr},
  };
  for (const auto& [picture, text, time] : kCases) {
    EXPECT_EQ(OSJDate.Parse(text, picture), Expected(time)) << picture << " | " << text;
  }
}

TEST(DateParsing, FreeForm) {
  // The zone offset is reported in minutes, +05:30 as 330, and never shifts the time. Digits
  // beyond microseconds are cut off. Seven digits are a year and a day of the year: 2013036 is day
  // 36, or 31 + 5, hence 5 February. A week without a day means its Monday, and week 1 may begin
  // in the old year. "20" alone is read as the year 2000, not 2020. Hour 24 rolls to the next day,
  // and a month given by name overrides the order.
  const struct {
    const char* text;
    const char* time;
    int offset = kNoZoneOffset;
    a_date_order order = YMD;
  } kCases[] = {
      {"2013-02-05T14:07:09.5+05:30", "2013-02-05 14:07:09.500000", 330},
      {"2013-02-05 14:07:09-05", "2013-02-05 14:07:09", -300},
      {"2013-02-05 14:07:09,123456789 -0130", "2013-02-05 14:07:09.123456", -90},
      {"2013-02-05T-05:00", "2013-02-05", -300},
      {"20130205t1407z", "2013-02-05 14:07", 0},
      {"20130205140709.25", "2013-02-05 14:07:09.250000"},
      {"2013020514", "2013-02-05 14:00"},
      {"201302051407", "2013-02-05 14:07"},
      {"2013020514:07", "2013-02-05 14:07"},
      {" 130205 140709 ", "2013-02-05 14:07:09"},
      {"2013/2/5 10:30:.5", "2013-02-05 10:30:00.500000"},
      {"2013036", "2013-02-05"},
      {"2012-366", "2012-12-31"},
      {"2013-W06-2", "2013-02-05"},
      {"2013-W06 10:00", "2013-02-04 10:00"},
      {"2013w011", "2012-12-31"},
      {"2020-W53-7", "2021-01-03"},
      {"Feb 5 2013", "2013-02-05"},
      {"5 Feb 2013 10 pm", "2013-02-05 22:00"},
      {"Tuesday, Feb 5, 13 12:01 a", "2013-02-05 00:01"},
      {"Ma 2013", "2013-03-01"},
      {"2013-02", "2013-02-01"},
      {"2013", "2013-01-01"},
      {"20", "2000-01-01"},
      {"2013-12-31 24:00", "2014-01-01"},
      {"1/2/3", "2001-02-03"},
      {"1/2/3", "2003-01-02", kNoZoneOffset, MDY},
      {"1/2/99", "1999-02-01", kNoZoneOffset, DMY},
      {"5 Feb 2013", "2013-02-05", kNoZoneOffset, MDY},
  };
  // Name matching has to give the same results with no collation at all.
  const UTCollation* const collations[] = {nullptr, &OSCollation};
  for (const auto& [text, time, offset, order] : kCases) {
    for (const UTCollation* collation : collations) {
      // Starting from a value no zone can have shows that the offset is written even when the text
      // has none; it must then be kNoZoneOffset.
      int found = 9999;
      EXPECT_EQ(strtotime_with_century_ex(text, order, collation, 50, kEnglish, &found),
                TimeAt(time))
          << text;
      EXPECT_EQ(found, offset) << text;
    }
  }
}

TEST(DateParsing, FreeFormRefusals) {
  // Several entries are one step from an accepted form. 2013 has 365 days and 52 ISO weeks, so day
  // 366 and week 53 fail. Hour 24 needs a real date, no fraction after it and a following day that
  // exists, which 31 December 9999 lacks. A misspelt "Febuary" is not taken for the prefix "Feb".
  for (const char* text : {"",
                           " ",
                           "am",
                           "pm",
                           "Tuesday",
                           "5",
                           "2013-",
                           "-2013",
                           "12345",
                           "0000-01-01",
                           "2013-13-01",
                           "2013-02-29",
                           "2013--02",
                           "2013-02-05/1",
                           "02/05/2013",
                           "Febuary 5 2013",
                           "Feb Mar",
                           "2013-366",
                           "2013-000",
                           "13-036",
                           "W06",
                           "2013-W54",
                           "2013-W53-7",
                           "2013-W06-8",
                           "24:00",
                           "2013-02-30 24:00",
                           "2013-02-05 24:00:00.1",
                           "9999-12-31 24:00",
                           "10:60",
                           "1:2:3 4",
                           "13 am",
                           "0 pm",
                           "1030 pm",
                           "1 am pm",
                           "10:00 Feb 5",
                           "10:00+",
                           "2013-02-05-",
                           "10:00+15",
                           "10:00+01:60",
                           "10:00+01-01",
                           "10:00+01Z",
                           "10:00Z 1",
                           "2013-02-05 123",
                           "20130205140",
                           "201302051407091"}) {
    EXPECT_EQ(OSJDate.Parse(text), std::nullopt) << text;
  }
}

TEST(DateParsing, WhatIsLeftOutIsToday) {
  a_date today = 0;
  std::optional<datetime> morning, midnight, by_picture, month_only;
  // Midnight may pass between reading the clock here and the parser reading it. The day is
  // therefore taken before and after, and all four readings are repeated until both agree.
  do {
    today = jtoday();
    morning = strtotime_with_century_ex("10 am", MDY, nullptr, 50, kEnglish);
    midnight = OSJDate.Parse("12 am");
    by_picture = OSJDate.Parse("10:01", "HH:NN");
    month_only = OSJDate.Parse("June");
  } while (today != jtoday());
  EXPECT_EQ(morning, jdatetotime(today + 600));
  EXPECT_EQ(midnight, jdatetotime(today));
  EXPECT_EQ(by_picture, jdatetotime(today + 601));
  // A month on its own means its first day in the current year.
  EXPECT_EQ(month_only, jdatetotime(jday(6, 1, jdatetotime(today).year)));
}

TEST(DateParsing, NamesMatchUpToANonLetter) {
  // At least two letters are needed, so "w" fails although only one English weekday starts with
  // it. A digit or comma ends the name, but a further letter spoils it. Days count from Sunday as
  // 0.
  const std::pair<const char*, std::optional<int>> kCases[] = {
      {"we", 3},       {"w", {}},       {"Mon,", 1}, {"Monx", {}},
      {"SATURDAY", 6}, {"Sundays", {}}, {"Th1", 4}};
  for (const auto& [text, day] : kCases) {
    EXPECT_EQ(strtoweekday_ex(text, &OSCollation, kEnglish), day) << text;
  }
  // Under a case-sensitive collation "we" no longer matches "Wednesday".
  UTCollation sensitive;
  sensitive.set_c_collation(CASE_SENSITIVE);
  EXPECT_EQ(strtoweekday_ex("we", &sensitive, kEnglish), std::nullopt);
}

TEST(DateParsing, ReadsBackWhatPicturesWrite) {
  std::mt19937 random(1);
  // The range stops in 7910 because later dates keep no time of day and could not be read back
  // whole. The fixed seed makes a failure repeatable.
  std::uniform_int_distribution<a_date> dates(jday(1, 1, 1), jday(12, 31, 7910));
  std::uniform_int_distribution<int> offsets(-14 * 60, 14 * 60);
  for (int i = 0; i < 3000; ++i) {
    const datetime time = timestamptotime({dates(random), uint32_t(random() % 60'000'000)});
    const int offset = offsets(random);
    // Each picture writes the full date and all of the time down to microseconds; anything less
    // would lose part of the random moment. The same text must also be understood without its
    // picture.
    for (const char* picture : {"yyyy-mm-dd hh:nn:ss.Ssssss", "Mmm Dd yyyy Hh:nn:ss:ssssssAA",
                                "YYYYMMDDHHNNSS.SSSSSS", "dd-MMM-yyyy hh:nn:ss.ssssss aa"}) {
      const std::string text = OSJDate.Format(time, picture);
      ASSERT_EQ(OSJDate.Parse(text, picture), time) << text;
      ASSERT_EQ(OSJDate.Parse(text), time) << text;
    }
    // After the sign, hh:nn stands for the zone offset instead of the time. The time read back
    // must be the local one, with the offset returned separately.
    const std::string text = OSJDate.Format(time, "yyyy-jjjThhnnss.ssssss+hh:nn", offset);
    int found = 0;
    ASSERT_EQ(OSJDate.Parse(text, &found), time) << text;
    ASSERT_EQ(found, offset) << text;
  }
}

}  // namespace
}  // namespace admintool
