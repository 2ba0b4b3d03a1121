#include "config/options/option_list.h"

#include <gtest/gtest.h>

#include "config/options/tokenizer.h"
#include "config/options/value_parsers.h"
#include "support/faults.h"

namespace admintool {
namespace {

using enum OptionResult;
using Node = OptionListNode;

std::string Text(const OptionList& list) {
  std::string text(list.WriteToBuffer({}, '|'), '?');
  list.WriteToBuffer(text, '|');
  text.pop_back();
  return text;
}

std::string Flagged(const OptionList& list, unsigned flags) {
  std::string values;
  for (auto* node = list.FindFirst(flags); node; node = list.FindNext(flags, node)) {
    values += node->value();
  }
  return values;
}

TEST(OptionList, Parses) {
  const std::tuple<const char*, OptionResult, const char*, const char*> cases[] = {
      {"", kOk, "", ""},
      {"host=a; port # 5001 ;;", kOk, "host=a|port=5001|", ""},
      {"a= 'x;y' ;b=\"'\";c=", kOk, "a='x;y'|b=\"'\"|c=|", ""},
      {"a=f(x;(y;});z);b='q'r;c=1", kOk, "a=f(x;(y;});z)|b='q'r|c=1|", ""},
      {"a=1; =2", kSyntaxError, "a=1|", " =2"},
      {"a=1;host", kSyntaxError, "a=1|", "host"},
      {"host;a=1", kSyntaxError, "", "host;a=1"},
      {"=", kSyntaxError, "", "="},
      {"a=1;b='x;c=2", kUnclosed, "a=1|", "b='x;c=2"},
      {"b={x", kUnclosed, "", "b={x"},
  };
  for (const auto& [options, result, text, location] : cases) {
    SCOPED_TRACE(options);
    OptionList list;
    EXPECT_EQ(list.Parse(options), result);
    EXPECT_EQ(Text(list), text);
    EXPECT_EQ(list.GetParseErrorLocation(), location);
    std::string_view error_loc;
    EXPECT_EQ(OptionList::Validate(options, error_loc), result);
    EXPECT_EQ(error_loc, location);
  }
}

TEST(OptionList, ValuesOutliveTheTextAndASecondParse) {
  OptionList list;
  std::string_view value;
  ASSERT_EQ(list.Parse("a=" + std::string(40, 'v')), kOk);
  ASSERT_EQ(list.GetValue(value, "A"), kOk);
  ASSERT_EQ(list.Parse("b=2"), kOk);
  EXPECT_EQ(value, std::string(40, 'v'));

  OptionResult result;
  {
    const test::AllocationFault fault(1);
    result = list.Append("c", "3");
  }
  EXPECT_EQ(result, kNoMemory);
  EXPECT_EQ(list.size(), 2);
}

TEST(OptionList, LastOccurrenceCountsAndUseIsRecorded) {
  OptionList list;
  ASSERT_EQ(list.Parse("a=1;b=2;alias=3;_log=4;A=5"), kOk);
  std::string_view value;
  EXPECT_EQ(list.GetValue(value, "a", OptionList::kMarkNothing), kOk);
  EXPECT_EQ(Flagged(list, Node::kUnused), "1235");
  EXPECT_EQ(Flagged(list, Node::kSuperseded), "");

  EXPECT_EQ(list.GetValue(value, {"a", "alias"}), kOk);
  EXPECT_EQ(value, "5");
  EXPECT_EQ(Flagged(list, Node::kUnused), "123");
  EXPECT_EQ(Flagged(list, Node::kSuperseded), "13");
  EXPECT_EQ(list.GetValue(value, "absent"), kNotFound);

  list.UnsetFlags("a", Node::kSuperseded);
  list.SetFlags("a", Node::kUnused);
  const Node* first = list.FindFirst("a", OptionList::kMarkAll);
  const Node* second = list.FindNext("a", first, OptionList::kMarkAll);
  EXPECT_EQ(list.FindNext("a", second, OptionList::kMarkAll), nullptr);
  EXPECT_EQ(Flagged(list, Node::kUnused), "23");
  EXPECT_EQ(Flagged(list, Node::kSuperseded), "13");
}

TEST(OptionList, Prefixes) {
  OptionList list;
  ASSERT_EQ(list.Parse("port=1;TLS:port=2;port=3;http_port=4;tls_type=5;tlsx=6;http_only=7"), kOk);
  constexpr std::string_view kPrefixes[] = {"tls", "!http"};
  list.ProcessPrefixes(kPrefixes, "tls_type");
  EXPECT_EQ(list.FindLast("port", OptionList::kMarkAll)->value(), "2");
  EXPECT_EQ(Flagged(list, Node::kSuperseded), "13");
  EXPECT_EQ(Flagged(list, Node::kPrefixed), "2");
  EXPECT_EQ(list.FindLast({"only", "http_only", "type"}, OptionList::kMarkAll), nullptr);
}

TEST(OptionList, InsertsAndDeletes) {
  OptionList source;
  OptionList list;
  ASSERT_EQ(source.Parse("q='a b'"), kOk);
  const Node& quoted = *source.begin();
  EXPECT_EQ(list.Append("a", "1"), kOk);
  EXPECT_EQ(list.Insert("b", "2", &*list.begin()), kOk);
  EXPECT_EQ(list.Insert(quoted, &*list.begin()), kOk);
  EXPECT_EQ(list.Append(quoted), kOk);
  EXPECT_EQ(Text(list), "q='a b'|b=2|a=1|q='a b'|");
  EXPECT_EQ(list.begin()->flags(), Node::kQuoted);

  EXPECT_EQ(list.Insert("c", "3", nullptr), kNotFound);
  EXPECT_EQ(list.Insert(quoted, &quoted), kNotFound);
  EXPECT_EQ(list.Delete(&quoted), kNotFound);
  EXPECT_EQ(list.Delete("Q"), kOk);
  EXPECT_EQ(list.Delete("q"), kNotFound);
  EXPECT_EQ(list.Delete(&*list.begin()), kOk);
  EXPECT_EQ(Text(list), "a=1|");
}

TEST(OptionList, WritingIsCutToTheBuffer) {
  OptionList list;
  ASSERT_EQ(list.Parse("host=a;name='b c'"), kOk);
  const std::pair<size_t, const char*> cases[] = {{1, ""},
                                                  {5, "host"},
                                                  {13, "host=a;name="},
                                                  {15, "host=a;name=''"},
                                                  {16, "host=a;name='b'"},
                                                  {18, "host=a;name='b c'"},
                                                  {19, "host=a;name='b c';"}};
  for (const auto& [size, text] : cases) {
    std::vector<char> buffer(size, '?');
    EXPECT_EQ(list.WriteToBuffer(buffer, ';'), 19);
    EXPECT_STREQ(buffer.data(), text);
  }
}

TEST(OptionNode, ReadsNumbers) {
  const std::tuple<const char*, bool, std::optional<uint32_t>> cases[] = {
      {"0x10", false, 16},      {"010", false, 8},
      {"8k", true, 8192},       {"2M", true, 2 << 20},
      {"5g", true, UINT32_MAX}, {"99999999999999999999999", false, UINT32_MAX},
      {"8k", false, {}},        {"8kb", true, {}},
      {"12x", true, {}},        {"-1", false, {}},
      {"+1", false, {}},        {"k", true, {}},
      {"", false, {}}};
  for (const auto& [text, byte_size, number] : cases) {
    uint32_t value = 77;
    EXPECT_EQ(Node("n", text).GetValue(value, byte_size), number ? kOk : kBadValue) << text;
    EXPECT_EQ(value, number.value_or(77)) << text;
  }
}

TEST(OptionNode, ReadsRangesSwitchesAndSubLists) {
  OptionList list;
  ASSERT_EQ(list.Parse("r=5-0x9;one=7;open=5-;neg=5--9;more=1-2-3;on=T;odd=trust"), kOk);
  uint32_t low = 0;
  uint32_t high = 0;
  EXPECT_EQ(list.GetValue(low, high, "r"), kOk);
  EXPECT_EQ(std::pair(low, high), std::pair(5u, 9u));
  EXPECT_EQ(list.GetValue(low, high, "one"), kOk);
  EXPECT_EQ(std::pair(low, high), std::pair(7u, 0u));
  for (const char* name : {"open", "neg", "more"})
    EXPECT_EQ(list.GetValue(low, high, name), kBadValue);
  bool on = false;
  EXPECT_EQ(list.GetValue(on, "on"), kOk);
  EXPECT_TRUE(on);
  EXPECT_EQ(list.GetValue(on, "odd"), kBadValue);

  std::string_view base;
  std::string_view sub_list;
  const Node node("n", "zlib(level=(5)) rest");
  EXPECT_EQ(node.DetachSubList(base, sub_list), kOk);
  EXPECT_EQ(base, "zlib");
  EXPECT_EQ(sub_list, "level=(5)");
  EXPECT_EQ(Node("n", "zlib").DetachSubList(base, sub_list), kNotFound);
  EXPECT_EQ(Node("n", "zlib{a)").DetachSubList(base, sub_list), kSyntaxError);
}

TEST(Tokenizer, StopsAtTheTerminatorAndReportsQuoteAndBracket) {
  str_parse_info info = StrParseInitInfo(" ", " ", ",", "\"<", "\">", "[", "]");
  std::string_view text = " <a,b> , c[d,e] ";
  std::string_view token;
  EXPECT_EQ(StrParseGetNextToken(text, token, info), TokenResult::kTerminated);
  EXPECT_EQ(std::tuple(token, text, info.quote_char), std::tuple("a,b", ", c[d,e] ", '<'));
  text.remove_prefix(1);
  EXPECT_EQ(StrParseGetNextToken(text, token, info), TokenResult::kEndOfText);
  EXPECT_EQ(std::tuple(token, info.quote_char, info.paren_char), std::tuple("c[d,e]", 0, '['));
}

TEST(ValueParsers, YesAndNo) {
  EXPECT_EQ(ParseYesNo("True"), true);
  EXPECT_EQ(ParseYesNo("OFF"), false);
  EXPECT_EQ(ParseYesNo("trust"), std::nullopt);
  EXPECT_EQ(ParseYesNo("trust", WordMatch::kPrefix), true);
  EXPECT_EQ(ParseYesNo("never", WordMatch::kPrefix), false);
  EXPECT_EQ(ParseYesNo("o", WordMatch::kPrefix), std::nullopt);
}

template <typename T>
using Readings = std::vector<std::pair<const char*, T>>;

template <typename T>
void Check(bool (*parse)(std::string_view, T&), const Readings<T>& good, const Readings<T>& bad) {
  for (const Readings<T>* readings : {&good, &bad}) {
    for (const auto& [text, expected] : *readings) {
      T value = 77;
      EXPECT_EQ(parse(text, value), readings == &good) << text;
      EXPECT_EQ(value, expected) << text;
    }
  }
}

TEST(ValueParsers, Sizes) {
  Check(ParseMemoryValue, {{"010", 10}, {"64k", 65536}, {"4095M", 4095u << 20}, {"3g", 3u << 30}},
        {{"4096m", UINT32_MAX},
         {"4294967295", UINT32_MAX},
         {"4294967296", UINT32_MAX},
         {"10 k", 10},
         {"1kb", 1},
         {"-1", 0},
         {"k", 0},
         {"", 0}});
  Check(ParseBigMemoryValue, {{"17179869183g", UINT64_MAX << 30}}, {{"17179869184g", UINT64_MAX}});
  Check(ParsePercentValue, {{"25P", 25}}, {{"25", 25}, {"25pc", 25}, {"p", 0}});
}

TEST(ValueParsers, Times) {
  Check(ParseTimeValue, {{"30", 1800}, {"30s", 30}, {"10min", 600}, {"1h30m", 3600}, {"1D", 86400}},
        {{"5x", 5}, {"49711d", UINT32_MAX}, {"+5", 0}, {"", 0}});
  Check(ParseTimeValue_MultiFormat, {{"1h30m", 5400}, {"1d2H3s", 93603}, {"1h30", 5400}},
        {{"1h5x", 3605}, {"1hm", 3600}, {"24855d1d", INT32_MAX}, {"", 0}});
}

}  // namespace
}  // namespace admintool
