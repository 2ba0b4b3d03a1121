#include "locale/messages/format.h"

#include <gtest/gtest.h>

#include "locale/charset/converter/converter.h"
#include "locale/charset/ut_locale.h"

namespace admintool {
namespace {

using namespace std::string_view_literals;

// The two forms must agree, and the bounded one at every size.
template <typename... Args>
std::string Formatted(std::string_view format, const Args&... args) {
  const std::string whole = FormatText(format, args...);
  EXPECT_EQ(FormatMiscStr({}, format, args...), 0u);
  for (size_t size = 1; size <= whole.size() + 2; ++size) {
    std::vector<char> buffer(size, '#');
    EXPECT_EQ(FormatMiscStr(buffer, format, args...), std::min(size - 1, whole.size()));
    EXPECT_EQ(buffer.data(), whole.substr(0, size - 1));
  }
  return whole;
}

TEST(MessageFormat, ReferencesAndPercentSigns) {
  const std::pair<const char*, const char*> kCases[] = {
      {"%1 of %2", "a of b%1"},
      {"%2 before %1", "b%1 before a"},
      {"%2", "b%1"},
      {"%1 and %1", "%1 and a"},
      {"%1!d! %1", "%1!d! a"},
      {"100%%", "100%"},
      {"100%", "100%"},
      {"%0 %a", "%0 %a"},
      {"%1!x!", "a!x!"},
      {"%1!s!%2!at!", "ab%1"},
      {"%1 %%1", "a %1"},
      {"%%%1", "%a"},
      {"%1%2", "ab%1"},
      {"%1!s", "a!s"},
  };
  for (const auto& [format, expected] : kCases) {
    EXPECT_EQ(Formatted(format, "a", std::string("b%1")), expected) << format;
  }
  EXPECT_EQ(Formatted("%9", 1, 2, 3, 4, 5, 6, 7, 8, "nine"), "nine");
}

TEST(MessageFormat, SuffixesChooseWidthAndSign) {
  EXPECT_EQ(Formatted("%1!d! %2!u! %3!lu!", -5, -5, -5), "-5 4294967291 4294967291");
  EXPECT_EQ(Formatted("%1!4x! %2!8x! %3!c!", 0x1234ABCD, 255, 0x141), "abcd 000000ff A");
  EXPECT_EQ(Formatted("%1!lld! %2!ld!", -9'000'000'000, -9'000'000'000), "-9000000000 -410065408");
  EXPECT_EQ(Formatted("%1!llu! %2!lld!", UINT64_MAX, INT64_MIN),
            "18446744073709551615 -9223372036854775808");
}

TEST(MessageFormat, ATextThatDoesNotFitItsArgumentsIsHarmless) {
  const char* null = nullptr;
  EXPECT_EQ(Formatted("%1 %2!d! %3 %4 %5!u!", null, "text", L"wide"), "??? ??? ??? ??? ???");
  EXPECT_EQ(Formatted("%1 %2 %3 %4", -1, UINT64_MAX, 'x', ORV_CONV_FATAL_ERROR),
            "-1 18446744073709551615 x 5");
}

TEST(MessageFormat, TextsFromAnArrayOrABlock) {
  char text[32];
  const char* const texts[] = {"a", nullptr, "c"};
  ArrayFormatMiscStr(text, "%1 %2 %3", texts);
  EXPECT_STREQ(text, "a ??? ???");
  ArrayFormatMiscStr(text, "%1 %2!d! %3 %4", texts);
  EXPECT_STREQ(text, "a ??? c ???");
  SQLFormatMiscStr(text, "%3|%2|%1|%4", "one\0\0three, cut"sv.substr(0, 10));
  EXPECT_STREQ(text, "three||one|???");
}

TEST(MessageFormat, OnlyPlainTextArgumentsAreConverted) {
  CharsetConverter converter(&Locale, UTLocale::UTF8(), CharsetById(CharsetId::kIso8859_1));
  const auto args = PackArgs("\xE9", "\xE9");
  char text[8];
  VFormatMiscStr(text, "%1 %2!at!", args, {&converter});
  EXPECT_STREQ(text, "\xC3\xA9 \xE9");
  EXPECT_EQ(VFormatText("%1 %2!at!", args, {&converter}), text);
  EXPECT_EQ(VFormatMiscStr(text, "1234567%1", args, {&converter}), 7u);
}

TEST(MessageFormat, WideForm) {
  wchar_t text[20];
  EXPECT_EQ(VFormatMiscStr(text, L"%2!d!%% \u20AC %1 %3", PackArgs(L"\u00E9", -7, "ok")), 10u);
  EXPECT_STREQ(text, L"-7% \u20AC \u00E9 ok");
  EXPECT_EQ(VFormatMiscStr(std::span(text, 8), L"abcdefgh", {}), 5u);
  EXPECT_STREQ(text, L"abcde");
}

}  // namespace
}  // namespace admintool
