#include <gmock/gmock.h>

#include "sql/database_collation.h"
#include "sql/masking.h"
#include "sql/option_values.h"
#include "sql/quoting.h"
#include "support/faults.h"
#include "support/message_recorder.h"
#include "support/started_library.h"

namespace admintool {
namespace {

using Names = std::vector<std::string>;
using SqlText = test::LibraryTest;

TEST_F(SqlText, QuotingLeavesNoWayOut) {
  EXPECT_EQ(QuoteIdentifier("o\"wner", "t"), R"("o""wner"."t")");
  EXPECT_EQ(QuoteLiteral("it's\\n\n"), R"('it''s\\n\x0A')");
  EXPECT_EQ(EscapeFileName("a'b\\c"), R"(a''b\\c)");

  char buffer[8];
  char* next = buffer;
  size_t remaining = sizeof buffer;
  EXPECT_TRUE(StrCatSingleQuoted(next, remaining, "'"));
  EXPECT_FALSE(StrCatSingleQuoted(next, remaining, "abc"));
  EXPECT_STREQ(buffer, "'''''ab");
  EXPECT_EQ(remaining, 1U);
}

TEST_F(SqlText, SecretsAreMasked) {
  const std::pair<const char*, const char*> kCases[] = {
      {"UNLOAD t TO '/a/key' ENCRYPTED KEY 'it''s' ALGORITHM 'aes'",
       "UNLOAD t TO '/a/key' ENCRYPTED KEY '********' ALGORITHM 'aes'"},
      {"set @encryption_key = 'k'", "set @encryption_key = '********'"},
      {"-- don't\nkey 'k' /* ' */ password 'p",
       "-- don't\nkey '********' /* ' */ password '********'"},
      {"grant connect to u identified by pw", "grant connect to u identified by '********'"},
      {"identified by encrypted 'hash'", "identified by encrypted '********'"},
      {"primary key (\"a\") delimited by ','", "primary key (\"a\") delimited by ','"},
  };
  for (const auto& [statement, shown] : kCases) EXPECT_EQ(MaskSecrets(statement), shown);
}

TEST_F(SqlText, NameLists) {
  const std::pair<const char*, Names> kCases[] = {
      {nullptr, {}},
      {"", {""}},
      {" a , b c ,d", {"a", "b c", "d"}},
      {"a, ,b, ", {"a", "", "b"}},
      {",", {""}},
      {"\ta", {"\ta"}},
  };
  for (const auto& [text, names] : kCases) {
    p_name list = ParseNameList(text, nullptr);
    EXPECT_EQ(NamesIn(list), names);
    FreeNameList(list);
  }
  p_name merged = MergeNameList(MergeNameList(nullptr, ParseNameList("a,b", nullptr)),
                                ParseNameList("c", nullptr));
  EXPECT_EQ(NamesIn(merged), (Names{"a", "b", "c"}));
  FreeNameList(merged);

  const test::MessageRecorder errors;
  const test::AllocationFault fault(2);
  EXPECT_EQ(ParseNameList("a,b", errors.callback()), nullptr);
  EXPECT_THAT(errors.text(), testing::HasSubstr("Out of memory"));
}

TEST_F(SqlText, OptionValues) {
  const std::pair<const char*, a_table_lock_mode> kModes[] = {
      {"ShArE", TL_SHARE}, {"yes", TL_SHARE},    {"off", TL_OFF},
      {"E", TL_EXCLUSIVE}, {"shar", TL_UNKNOWN}, {nullptr, TL_UNKNOWN}};
  for (const auto& [word, mode] : kModes) EXPECT_EQ(ParseLockTableMode(word), mode);
  EXPECT_TRUE(ProcessYesOrNo("YES"));
  EXPECT_FALSE(ProcessYesOrNo("yes"));
  EXPECT_EQ(SetDateTimeFormat("s", "d", "a"), "s");
  EXPECT_EQ(SetDateTimeFormat(nullptr, "d", "a"), "d a");
  EXPECT_EQ(SetDateTimeFormat(nullptr, nullptr, "a"), "yyyy-mm-dd hh:nn:ss.Sss");
}

TEST_F(SqlText, OlderOrdersAreCompletedFromAscii) {
  const auto weights_only = CompleteStoredOrder(std::vector<uint8_t>(256, 7));
  ASSERT_TRUE(weights_only);
  EXPECT_EQ(weights_only->sensitive['a'], 7);
  EXPECT_EQ(weights_only->toupper['a'], 'A');
  const auto without_flags = CompleteStoredOrder(std::vector<uint8_t>(1024, 7));
  ASSERT_TRUE(without_flags);
  EXPECT_EQ(without_flags->toupper['a'], 7);
  EXPECT_EQ(without_flags->flags['\t'], char_attribute::kSpace);
  EXPECT_EQ(without_flags->flags[0xE9], 0);
  EXPECT_FALSE(CompleteStoredOrder(std::vector<uint8_t>(1281)));
}

}  // namespace
}  // namespace admintool
