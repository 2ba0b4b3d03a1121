#include "base/text/bounded.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text/ascii.h"

namespace admintool {
namespace {

TEST(BoundedText, CopyReportsFitNextAndRoom) {
  const struct {
    size_t size;
    bool fits;
    std::string stored;
    ptrdiff_t next;
    size_t room;
  } kCases[] = {
      {5, true, "abc", 3, 2}, {4, true, "abc", 4, 0},    {3, false, "ab", 3, 0},
      {1, false, "", 1, 0},   {0, false, "#####", 0, 0},
  };
  for (const auto& expected : kCases) {
    SCOPED_TRACE(expected.size);
    char buffer[] = "#####";
    char* next = nullptr;
    size_t room = 99;
    EXPECT_EQ(ut_strcpy(buffer, expected.size, "abc", &next, &room), expected.fits);
    EXPECT_EQ(buffer, expected.stored);
    EXPECT_EQ(next - buffer, expected.next);
    EXPECT_EQ(room, expected.room);
  }
}

TEST(BoundedText, AChainOfAppendsStopsAtTheEnd) {
  char buffer[6] = "a";
  char* next = buffer;
  size_t room = sizeof buffer;
  EXPECT_TRUE(ut_strncat(next, room, "bcXX", 2, &next, &room));
  EXPECT_FALSE(ut_strcat(next, room, "defg", &next, &room));
  EXPECT_FALSE(ut_strcat(next, room, "", &next, &room));
  EXPECT_STREQ(buffer, "abcde");
  EXPECT_TRUE(next == std::end(buffer) && room == 0);
}

TEST(BoundedText, ANullSourceChangesNothing) {
  char buffer[] = "ab";
  size_t room = 99;
  EXPECT_FALSE(ut_strcpy(buffer, 3, nullptr, nullptr, &room));
  EXPECT_FALSE(ut_strncat(buffer, 3, nullptr, 0, nullptr, &room));
  EXPECT_EQ(room, 99u);
  EXPECT_FALSE(ut_strncpy(buffer, 3, nullptr, 1));
  EXPECT_TRUE(ut_strncpy(buffer, 3, nullptr, 0, nullptr, &room));
  EXPECT_EQ(room, 3u);
  EXPECT_EQ(AddCharsToBuffer(buffer, 3, 1, nullptr), 1u);
  EXPECT_STREQ(buffer, "ab");
}

TEST(BoundedText, BytesGetNoTerminator) {
  char buffer[] = "####";
  size_t room = 0;
  EXPECT_TRUE(ut_memcpy(buffer, 3, "ab", 2, nullptr, &room));
  EXPECT_EQ(room, 1u);
  EXPECT_FALSE(ut_memcpy(buffer, 3, "wxyz", 4));
  EXPECT_STREQ(buffer, "wxy#");
}

TEST(BoundedText, CutTextIsTerminatedAndReported) {
  char buffer[4];
  EXPECT_EQ(ut_snprintf(buffer, 4, "%s", "hello"), -1);
  EXPECT_EQ(ut_snprintf(buffer, 0, "%s", "x"), -1);
  EXPECT_STREQ(buffer, "hel");
  EXPECT_EQ(ut_snprintf(buffer, 4, "%d", 123), 3);
  EXPECT_EQ(AddCharsToBuffer(buffer, 4, 1, "xyz"), 3u);
  EXPECT_STREQ(buffer, "1xy");
  EXPECT_EQ(qdc_strlcpy(buffer, "hello", 3), 5u);
  EXPECT_EQ(qdc_strlcat(buffer, "yz", 4), 4u);
  EXPECT_EQ(qdc_strlcat(buffer, "yz", 2), 4u);  // no terminator within the size
  EXPECT_STREQ(buffer, "hey");
}

TEST(BoundedText, AFixedBufferKeepsCountingAfterOverflow) {
  char text[6];
  qdc_buf_t buffer(text, sizeof text);
  buffer.bappend("ab");
  buffer.bappend('c');
  EXPECT_FALSE(buffer.overflowed());
  EXPECT_EQ(buffer.bprintf("%d", 1234), 4);
  EXPECT_EQ(buffer.bprintf("%d", 56), 2);
  buffer.bappend("z");
  EXPECT_STREQ(text, "abc12");
  EXPECT_TRUE(buffer.overflowed());
  EXPECT_EQ(buffer.offset(), 10u);
}

TEST(Ascii, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(stricmp("ABC", "abd"), -1);
  EXPECT_EQ(stricmp("_", "A"), '_' - 'a');
  EXPECT_EQ(stricmp("\xE4", "\xC4"), 0x20);
  EXPECT_GT(stricmp("\x80", "z"), 0);
  EXPECT_EQ(strnicmp("a\0x", "A\0y", 3), 0);
  EXPECT_EQ(memicmp("a\0x", "A\0y", 3), -1);
  EXPECT_EQ(ut_stricmp(nullptr, "a"), 1);
  EXPECT_EQ(ut_stricmp("a", nullptr), -1);
  EXPECT_TRUE(StartsWithIgnoreCase("Hello", "hE") && !StartsWithIgnoreCase("h", "he"));

  char text[] = "aZ\xE4{\t  ";
  EXPECT_EQ(RTrim(text), 5u);
  EXPECT_STREQ(strupr(text), "AZ\xE4{\t");
  EXPECT_STREQ(strlwr(text), "az\xE4{\t");
  EXPECT_TRUE(isAscii7(text, 2) && !isAscii7(text, 3));
}

}  // namespace
}  // namespace admintool
