#include "base/text/number.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <tuple>

#include "base/text/redo_pos.h"

namespace admintool {
namespace {

TEST(NumberText, WritesAnyRadix) {
  char text[kNumberTextSize];
  EXPECT_STREQ(u32toa(0, text, 2), "0");
  EXPECT_STREQ(u32toa(35 * 36 + 10, text, 36), "za");
  EXPECT_STREQ(i32toa(-1, text, 16), "ffffffff");
  EXPECT_STREQ(i64toa(INT64_MIN, text, 10), "-9223372036854775808");
  EXPECT_EQ(u64toa(UINT64_MAX, text, 2), std::string(64, '1'));
  EXPECT_STREQ(u32toa(5, text, 1), "");
  EXPECT_STREQ(i64toa(-5, text, 37), "");
}

// The value, the number of characters used, and errno.
template <typename T>
std::tuple<T, ptrdiff_t, int> Parse(T (*parse)(const char*, const char**, int), const char* text,
                                    int radix) {
  const char* end = nullptr;
  errno = 0;
  const T value = parse(text, &end, radix);
  return {value, end - text, errno};
}

TEST(NumberText, ParsesStrictly) {
  using std::tuple;
  EXPECT_EQ(Parse(strtou32, "+4294967295x", 10), tuple(UINT32_MAX, 11, 0));
  EXPECT_EQ(Parse(strtou32, "4294967296", 10), tuple(UINT32_MAX, 9, ERANGE));
  EXPECT_EQ(Parse(strtou32, "-1", 10), tuple(0u, 0, 0));
  EXPECT_EQ(Parse(strtou32, " 1", 10), tuple(0u, 0, 0));
  EXPECT_EQ(Parse(strtou32, "1", 37), tuple(0u, 0, EINVAL));
  EXPECT_EQ(Parse(strtou64, "0X1f", 0), tuple(31u, 4, 0));
  EXPECT_EQ(Parse(strtou64, "0178", 0), tuple(15u, 3, 0));
  EXPECT_EQ(Parse(strtou64, "0x1", 16), tuple(0u, 1, 0));
  EXPECT_EQ(Parse(strtoi32, "-2147483648", 10), tuple(INT32_MIN, 11, 0));
  EXPECT_EQ(Parse(strtoi32, "-2147483649", 10), tuple(INT32_MIN, 11, ERANGE));
  EXPECT_EQ(Parse(strtoi64, "9223372036854775808", 10), tuple(INT64_MAX, 19, ERANGE));
  EXPECT_EQ(Parse(strtoi64, "-0x10", 0), tuple(-16, 5, 0));
}

TEST(NumberText, ReadsSizes) {
  const struct {
    const char* text;
    bool ok;
    uint64_t value;
    const char* rest;
  } kCases[] = {
      {" \t12", true, 12, ""},    {"4k", true, 4096, ""},    {"0xaG", true, 10ULL << 30, ""},
      {"3M", true, 3 << 20, ""},  {"4kb", false, 4096, "b"}, {"50%", true, 1000, ""},
      {"100P", true, 2000, ""},   {"1px", false, 20, "x"},   {"150%", false, 150, nullptr},
      {"12x", true, 12, "x"},     {"0X1", true, 0, "X1"},    {" ", false, 0, ""},
      {"0xg", false, 0, nullptr}, {"-1", false, 0, nullptr}, {nullptr, true, 0, nullptr},
  };
  for (const auto& expected : kCases) {
    SCOPED_TRACE(testing::PrintToString(expected.text));
    uint64_t value = 99;
    const char* next = nullptr;
    EXPECT_EQ(knumber(expected.text, value, 2000, true, false, &next), expected.ok);
    EXPECT_EQ(value, expected.value);
    EXPECT_STREQ(next, expected.rest);
  }

  uint64_t value = 0;
  EXPECT_FALSE(knumber("4k", value, 2000, false, true));
  EXPECT_FALSE(knumber("4%", value, 0, true, true));
  EXPECT_TRUE(knumber("18446744073709551615", value, 0, true, true));
  for (const char* too_large :
       {"18446744073709551616", "0x10000000000000000", "17179869184g", "2%"}) {
    EXPECT_FALSE(knumber(too_large, value, UINT64_MAX, true, false)) << too_large;
  }
}

TEST(RedoPos, TextAlwaysHasALeadingZero) {
  EXPECT_EQ(RedoPosToString(0), "0000000000");
  EXPECT_EQ(RedoPosToString(123456789), "0123456789");
  EXPECT_EQ(RedoPosToString(1234567890), "01234567890");
  char cut[5];
  RedoPosToString(1234567890, cut, sizeof cut);
  EXPECT_STREQ(cut, "0123");

  EXPECT_EQ(
      RedoPosCustomString(0xABC + 7, {.hex_output = true, .relative_output = true, .start = 7}),
      "0000000ABC");
  EXPECT_EQ(RedoPosCustomString(9, {.relative_output = true}), "0000000009");
  EXPECT_EQ(RedoPosCustomString(4096 * 5 + 16, {.page_output = true, .page_size = 4096}),
            "00005:0016");
  EXPECT_EQ(RedoPosCustomString(16, {.page_output = true}), "0000000016");
  EXPECT_EQ(RedoPosCustomString(kNoRedoPos, {.page_output = true, .page_size = 1}),
            "018446744073709551615:0000");
}

TEST(RedoPos, UnreadableTextIsZero) {
  EXPECT_EQ(StringToRedoPos("0123abc"), 123u);
  EXPECT_EQ(StringToRedoPos("018446744073709551615"), kNoRedoPos);
  for (const char* text : {"", "x1", " 1", "+1", "-1", "18446744073709551616"}) {
    EXPECT_EQ(StringToRedoPos(text), 0u) << text;
  }
}

}  // namespace
}  // namespace admintool
