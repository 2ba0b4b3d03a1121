/*
 * Checks how a date and time is written by a picture, and where the names in it come from. The
 * first tests go through JDate::Format and the buffer functions below it, covering field rules,
 * cut-off output, impossible values, and names in double-byte or Greek text. The later ones load
 * names from message resources into a JDate and compare them with the built-in English ones. The
 * last looks up pictures by style number.
 */
#include "locale/datetime/picture.h"

#include <gtest/gtest.h>

#include "../messages/resource_image.h"
#include "locale/charset/ut_locale.h"
#include "locale/collation/collation.h"
#include "locale/datetime/jdate.h"
#include "locale/datetime/styles.h"
#include "locale/messages/lang_string.h"
#include "messages/datetime.h"
#include "moments.h"

namespace admintool {
namespace {

using namespace test;

TEST(Picture, Fields) {
  // The letter case of a field matters. A capital first letter followed by small ones drops
  // padding, so .050000 prints as 05, and capitalises names; all capitals print a name in
  // capitals. "MM" after hours means minutes. "AA" turns the hour to 12-hour form even when it
  // comes first, but not the hour of a zone: 825 minutes print as 1345. "pp" prints only in the
  // afternoon. The sign in the picture gives way to that of the offset.
  const struct {
    const char* time;
    const char* picture;
    const char* text;
    int offset = 0;
  } kCases[] = {
      {"2013-02-05 14:07:09.050000", "yyyy-mm-dd hh:nn:ss.Ssssss", "2013-02-05 14:07:09.05"},
      {"2013-02-05 14:07:09.050000", "YY HH:MM:SS.SSSSSSSS", "13 14:07:09.050000"},
      {"2013-02-05 14:07:09.005999", "ss.Sss ss iii uuuuuu", "09.005 00 005 005999"},
      {"2013-02-05", "Ss.Ssssss sss", "0.0 000"},
      {"2013-02-05 14:07", "Mmm dd yyyy hh:nnAA", "Feb 05 2013 02:07PM"},
      {"2013-02-05", "mmm MMMM Mmmmmmmmmm", "feb FEBR February"},
      {"2013-02-05", "d ddd DDDD Ddddddddd jjj", "3 tue TUES Tuesday 036"},
      {"2013-02-05", "Mm/Dd/yyyyy yyy y", "2/5/02013 *** *"},
      {"2013-02-05 00:30", "hh:nn a aa", "12:30 a am"},
      {"2013-02-05 12:30", "hh:nnpp", "12:30pm"},
      {"2013-02-05 09:00", "hh:nnpp", "09:00"},
      {"2013-02-05 09:00", "hh:nn+hh:nn", "09:00-05:30", -330},
      {"2013-02-05 15:00", "hhAA+hhnn", "03PM+1345", 825},
      {"2013-02-05 15:00", "aa+hh", "pm+00"},
      {"2013-02-05 15:00", "AA hh", "PM 03"},
      {"2013-02-05", "ddTTeeFFzz", "05TTzz"},
  };
  const JDate without_collation(nullptr);
  for (const auto& [time, picture, text, offset] : kCases) {
    EXPECT_EQ(OSJDate.Format(TimeAt(time), picture, offset), text);
    EXPECT_EQ(without_collation.Format(TimeAt(time), picture, offset), text);

    // Every buffer length from zero up to the full text is tried. The output has to be an exact
    // prefix that fills the buffer, with no terminator, and the return value is the number of
    // characters written.
    for (size_t size = 0; size <= std::strlen(text); ++size) {
      std::vector<char> cut(size);
      ASSERT_EQ(
          timetostring_ex(TimeAt(time), cut, picture, JDT_english_langstrings, nullptr, offset),
          size);
      EXPECT_EQ(std::string_view(cut.data(), size), std::string_view(text, size));
    }
  }
}

TEST(Picture, ImpossibleValuesAndMissingNames) {
  datetime time = TimeAt("2013-02-05");
  char text[16];
  // With no names loaded each name prints as "0". The returned length, 5, leaves out the
  // terminator.
  EXPECT_EQ(timetostring_nullterm_ex(time, text, "Mmm Ddd Aa", {}, nullptr), 5u);
  EXPECT_STREQ(text, "0 0 0");

  // Months run from 0 to 11 and weekdays from 0 to 6, so both values are one too high. They print
  // as ERR instead of reading past the name tables, and the valid day still appears.
  time.month = 12;
  time.day_of_week = 7;
  EXPECT_EQ(OSJDate.Format(time, "Mmm Ddd dd"), "ERR ERR 05");
  // The text grows from 15 characters in the picture to 31, so Format cannot size its result by
  // the picture's length.
  EXPECT_EQ(OSJDate.Format(time, "d-d-d-d-d-d-d-d"), "ERR-ERR-ERR-ERR-ERR-ERR-ERR-ERR");
}

TEST(Picture, DoubleByteTextIsSteppedByCharacters) {
  const CharsetInfo* shift_jis = CharsetById(CharsetId::kWindows31J);
  UTCollation collation;
  ASSERT_TRUE(collation.do_set_collation(
      &Locale, UTLocale::FindCollation(shift_jis, UTLocale::GetLanguageInfoFromLabel("ja")),
      shift_jis, nullptr, UTCollationTailoring(CASE_INSENSITIVE)));
  a_jdate_langstrings names = JDT_english_langstrings;
  // Changing case byte by byte would turn these second bytes into small letters and so into other
  // characters.
  names._short_months[1] = "\x83\x41\x83\x43\x83\x45\x83\x47";  // second bytes "A", "C", "E", "G"
  const auto format = [&](std::string_view picture, size_t size) {
    std::string text(size, '#');
    text.resize(timetostring_ex(TimeAt("2013-02-05 14:00"), text, picture, names, &collation));
    return text;
  };
  EXPECT_EQ(format("mmm", 20), "\x83\x41\x83\x43\x83\x45");
  // Five bytes hold two double-byte characters and one spare byte. The third is not split, and the
  // full stop does not slip into the gap, so the output remains a true prefix.
  EXPECT_EQ(format("Mmm.", 5), "\x83\x41\x83\x43");
  // The second byte of this literal is the code of "A", which must not be taken for an AM/PM
  // field.
  EXPECT_EQ(format("hh\x83\x41", 20), "14\x83\x41");
  EXPECT_EQ(format("hh\x83\x41.", 3), "14");
}

TEST(Picture, ANameChangesCaseAsAWord) {
  UTCollation collation;
  ASSERT_TRUE(collation.do_set_collation(&Locale, UTLocale::GetCollationInfoFromLabel("UCA"),
                                         UTLocale::UTF8(), nullptr,
                                         UTCollationTailoring(CASE_INSENSITIVE)));
  a_jdate_langstrings names = JDT_english_langstrings;
  names._months[1] = "ΦΕΒΡΟΥΆΡΙΟΣ";
  const auto format = [&](std::string_view picture) {
    std::string text(64, '#');
    text.resize(timetostring_ex(TimeAt("2013-02-05"), text, picture, names, &collation));
    return text;
  };
  // The small form of sigma depends on its place in the word, so the whole name has to be
  // converted before it is cut to the field's length. That length counts letters, not bytes.
  EXPECT_EQ(format("mmmmmmmmmmm"), "φεβρουάριος");  // a final sigma
  EXPECT_EQ(format("mmmmm"), "φεβρο");
}

TEST(DateObject, LoadsItsNamesAndStillReadsEnglish) {
  // Only three names are supplied, so the rest must come from the built-in English ones. One
  // contains a space, which the parser has to accept inside a name.
  const auto image = ResourceImage(
      {{msg::kJanuary, "Januar"}, {msg::kMay, "Wonnemonat Mai"}, {msg::kTuesdayShort, "Dien"}});
  UTQDResFile file;
  ASSERT_TRUE(file.Open(image));
  UTLangStringBase strings(&Locale);
  strings.AppendResFile(&file);

  JDate dates(&OSCollation);
  dates.Init(strings);
  EXPECT_EQ(dates.Format(TimeAt("2013-01-01"), "Ddd DDDD Mmmmmmmm"), "Dien DIEN Januar");
  // Measured over the loaded names: "Wonnemonat Mai" has 14 characters. After Fini the longest is
  // an English name of 9, such as "September".
  EXPECT_EQ(dates.longest_date_string(), 14u);
  EXPECT_EQ(dates.Parse("Dien 7 wonnemonat mai 2013"), TimeAt("2013-05-07"));
  EXPECT_EQ(dates.Parse("7 May 2013"), TimeAt("2013-05-07"));

  dates.Fini();
  EXPECT_EQ(dates.Format(TimeAt("2013-01-01"), "Mmmmmmmm"), "January");
  EXPECT_EQ(dates.longest_date_string(), 9u);
}

TEST(DateObject, TheEnglishResourceAgreesWithTheBuiltInNames) {
  UTLangString strings(&Locale);
  ASSERT_EQ(strings.Init("en"), LS_INIT_OKAY);
  JDate dates(nullptr);
  dates.Init(strings);
  // The names exist twice, in the resource and in code. These comparisons fail when only one copy
  // is changed.
  const a_jdate_langstrings& loaded = *dates.languages()._lang[0];
  EXPECT_EQ(loaded._days, JDT_english_langstrings._days);
  EXPECT_EQ(loaded._short_days, JDT_english_langstrings._short_days);
  EXPECT_EQ(loaded._months, JDT_english_langstrings._months);
  EXPECT_EQ(loaded._short_months, JDT_english_langstrings._short_months);
  EXPECT_EQ(dates.Format(TimeAt("2013-01-01 13:00"), "aa aaa"), "pm pm");
}

TEST(Picture, Styles) {
  EXPECT_STREQ(tsql_timestamp_format(3), "dd/mm/yy");
  EXPECT_STREQ(tsql_timestamp_format(103), "dd/mm/yyyy");
  // A known style without a time part gives an empty picture, whereas an unknown number gives
  // null. Callers have to tell the two apart.
  EXPECT_STREQ(tsql_time_format(103), "");
  EXPECT_STREQ(tsql_time_format(109), "hh:nn:ss:sssAA");
  for (const int unknown : {-100, 15, 22, 115, 200}) {
    EXPECT_EQ(tsql_timestamp_format(unknown), nullptr);
    EXPECT_EQ(tsql_time_format(unknown), nullptr);
  }
}

}  // namespace
}  // namespace admintool
