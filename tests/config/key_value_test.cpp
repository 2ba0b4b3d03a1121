#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "config/connection_strings/connect_string.h"
#include "config/connection_strings/keyword_tables.h"
#include "config/connection_strings/parse_error.h"
#include "locale/charset/ut_locale.h"
#include "locale/messages/lang_string.h"
#include "support/faults.h"

namespace admintool {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using Slots = std::vector<std::pair<size_t, std::string>>;

Slots Stored(const a_string_parms& sp) {
  Slots slots;
  for (size_t slot = 0; slot < sp.num_strings(); ++slot) {
    if (sp.has(slot)) slots.emplace_back(slot, sp.get(slot));
  }
  return slots;
}

TEST(KeyValue, StoresValuesBySlot) {
  const std::pair<std::string, Slots> cases[] = {
      {"", {}},
      {"UID=ann;CON=c1", {{0, "ann"}, {8, "c1"}}},
      {" ;userid = ann \t; con#c1;; ", {{0, "ann"}, {8, "c1"}}},
      {"UID=a;UID=b;UID=", {{0, "b"}}},
      {"UID=;CON=x", {{8, "x"}}},
      {"CON='it''s;x' ;UID=\" a'\"\"\"", {{0, " a'\""}, {8, "it's;x"}}},
      {"PWD=a'b(c=#;UID=u", {{0, "u"}, {1, "a'b(c=#"}}},
      {"Data Source=d;EngineName=e", {{5, "e"}, {10, "d"}}},
      {"LINKS=tcpip(h=a;p=(1;});x);UID=u", {{0, "u"}, {20, "tcpip(h=a;p=(1;});x)"}}},
      {"START=srv -X  tcpip(p=1;m={2}) -c (8m;UID=u",
       {{0, "u"}, {7, "srv -X  tcpip(p=1;m={2}) -c (8m"}}},
      {"START=srv -xs http(a;b) -ec tls{c;d}", {{7, "srv -xs http(a;b) -ec tls{c;d}"}}},
      {"START=srv -xp a(b;UID=u", {{0, "u"}, {7, "srv -xp a(b"}}},
      {"START=srv -x ;UID=u", {{0, "u"}, {7, "srv -x"}}},
      {"AutoStop=on;UNC=F;IDLE=10k;LCLOSE=auto",
       {{6, "NO"}, {9, "YES"}, {31, "10k"}, {33, "AUTO"}}},
      {"ENG=" + std::string(300, 's'), {{5, std::string(250, 's')}}},
  };
  for (const auto& [text, slots] : cases) {
    a_string_parms sp;
    EXPECT_EQ(ParseEngString(text, sp), PARSE_OK) << text;
    EXPECT_EQ(Stored(sp), slots) << text;
  }
}

TEST(KeyValue, NamesWhatIsWrongAndKeepsEarlierValues) {
  const std::tuple<std::string, a_parse_ret, std::string> cases[] = {
      {" PWD ", PARSE_NO_EQUAL_SIGN, "PWD"},
      {"Foo=1", PARSE_BAD_KEYWORD, "Foo"},
      {"=1", PARSE_BAD_KEYWORD, ""},
      {std::string(300, 'k') + "=1", PARSE_BAD_KEYWORD, std::string(255, 'k')},
      {"CON='abc''", PARSE_MISSING_QUOTE, "CON"},
      {"CON='abc'x", PARSE_BAD_VALUE, "CON"},
      {"AutoStop=maybe", PARSE_BAD_VALUE, "maybe"},
      {"AutoStop=", PARSE_BAD_VALUE, ""},
      {"IDLE=-1", PARSE_BAD_VALUE, "-1"},
      {"IDLE=1x", PARSE_BAD_VALUE, "1x"},
      {"LINKS=tcpip(host=a", PARSE_BRACE_MISMATCH, "LINKS"},
      {"START=srv -x tcpip(port= 1)", PARSE_BRACE_MISMATCH, "START"},
      {"START=srv -x tcpip(a}", PARSE_BRACE_MISMATCH, "START"},
      {"START=srv -x (a)", PARSE_BRACE_MISMATCH, "START"},
      {"START=srv -x t(a", PARSE_BRACE_MISMATCH, "START"},
  };
  for (const auto& [text, code, error_text] : cases) {
    a_string_parms sp;
    EXPECT_EQ(ParseEngString("UID=u;" + text, sp), code) << text;
    EXPECT_EQ(sp.error_text(), error_text) << text;
    EXPECT_EQ(Stored(sp), (Slots{{0, "u"}})) << text;
  }
}

TEST(KeyValue, KeepsFirstSkipsUnknownAndListsEachSlotOnce) {
  a_string_parms sp;
  std::vector<size_t> order;
  // Foo is scanned like LINKS, with brackets, and Bar like UID, without.
  const char* text = "LINKS=l;Foo=(;CON=no);Driver=d;UID=a;Bar=(;UID=b;PWD=;LINKS=m";
  ASSERT_EQ(ParseODBCAndDBClientString(text, sp, true, &order), PARSE_OK);
  EXPECT_EQ(Stored(sp), (Slots{{0, "a"}, {20, "l"}, {55, "d"}}));
  EXPECT_THAT(order, ElementsAre(20, 55, 0));

  ASSERT_EQ(ParseEngStringAppend("UID=z", sp), PARSE_OK);
  EXPECT_EQ(Stored(sp), (Slots{{0, "z"}, {20, "l"}, {55, "d"}}));
}

TEST(KeyValue, ClientRulesAreOptional) {
  a_string_parms sp;
  const std::string name(300, 's');
  ASSERT_EQ(ParseNewKeyValueString("START=a(b;c);ENG=" + name, sp, MapDBClientOptionTable),
            PARSE_OK);
  EXPECT_EQ(Stored(sp), (Slots{{5, name}, {7, "a(b;c)"}}));
}

TEST(KeyValue, ReportsLackOfMemory) {
  const std::string text = "UID=" + std::string(40, 'u') + ";PWD='" + std::string(40, 'p') + "'";
  for (long nth = 1;; ++nth) {
    a_string_parms sp;
    const test::AllocationFault fault(nth);
    const a_parse_ret result = ParseEngString(text, sp);
    ASSERT_EQ(result, fault.fired() ? PARSE_NO_MEM : PARSE_OK);
    if (!fault.fired()) break;
  }
}

TEST(KeyValue, ReplacedValueIsWiped) {
  a_string_parms sp(1);
  sp.set(0, "xxxxsecret");
  sp.set(0, "ab");
  const std::string& value = sp.get(0);
  EXPECT_THAT(std::string(value.data(), value.capacity()), testing::Not(HasSubstr("secret")));
}

TEST(KeyValue, SplitsOffAHeader) {
  const std::tuple<std::string_view, a_parse_ret, std::optional<std::string_view>, std::string_view>
      cases[] = {
          {" tls ", PARSE_OK, "tls", ""},
          {"tls(a=1;b=(2)) ", PARSE_OK, "tls", "a=1;b=(2)"},
          {"tls {}", PARSE_OK, "tls", ""},
          {"a =1", PARSE_OK, std::nullopt, "a =1"},
          {"a#(1)", PARSE_OK, std::nullopt, "a#(1)"},
          {"tls x", PARSE_INVALID_HEADER, std::nullopt, "tls x"},
          {"tls(a=1}", PARSE_BRACE_MISMATCH, std::nullopt, "tls(a=1}"},
          {"tls(", PARSE_BRACE_MISMATCH, std::nullopt, "tls("},
      };
  for (auto [scan, code, expected, pairs] : cases) {
    SCOPED_TRACE(scan);
    std::optional<std::string_view> header;
    EXPECT_EQ(ParseKeyValueHeader(scan, header), code);
    EXPECT_EQ(header, expected);
    EXPECT_EQ(scan, pairs);
  }
}

TEST(KeywordTables, EveryNameLeadsToItsOwnRow) {
  for (const KeywordTable table :
       {MapDataSourceOptionTable, MapTLSOptionTable, MapTCPIPOptionTable, MapOracleOptionTable,
        MapAppInfoOptionTable, MapDBTOptionTable, MapDBLsnOptionTable, MapCPoolOptionTable}) {
    for (size_t slot = 0; slot < table.size(); ++slot) {
      std::vector names(table[slot].alternates.begin(), table[slot].alternates.end());
      names.insert(names.end(), {table[slot].fullName, table[slot].PreferredName()});
      for (const std::string_view name : names) {
        a_string_parms sp;
        EXPECT_EQ(ParseNewKeyValueString(std::string(name) + "=1", sp, table), PARSE_OK);
        EXPECT_TRUE(sp.has(slot)) << name;
      }
    }
  }
}

TEST(KeywordTables, EachKindParsesAndBuilds) {
  a_string_parms sp;
  ASSERT_EQ(ParseDBTStringParms("BufferDownload=on;memory=1m;adr='host=a;port=1'", sp), PARSE_OK);
  EXPECT_EQ(BuildDBTString(sp), "MEM=1m,ADR='host=a;port=1',BD=YES");
  EXPECT_EQ(sp.get(dbt_key::kCommunicationAddress), "host=a;port=1");

  EXPECT_EQ(ParseTLSStringParms("x=1;fips=y", sp, false), PARSE_BAD_KEYWORD);
  ASSERT_EQ(ParseTLSStringParms("x=1;fips=y;certificate_unit=u", sp, true), PARSE_OK);
  EXPECT_EQ(BuildTLSString(sp), "unit=u;fips=YES");

  ASSERT_EQ(ParseTCPIPStringParms("port=1;x=1;host=h", sp, true), PARSE_OK);
  EXPECT_EQ(BuildTCPIPString(sp), "IP=h;ServerPort=1");
  ASSERT_EQ(ParseAppInfoStringParms("osuser=o;x=1;ip=i", sp), PARSE_OK);
  EXPECT_EQ(BuildAppInfoString(sp), "IP=i;OSUSER=o");
  ASSERT_EQ(ParseODBCStringParms("InitString=f(a;b);MSApp=1", sp), PARSE_OK);
  EXPECT_EQ(BuildODBCString(sp), "MSApplications=YES;InitString='f(a;b)'");
  ASSERT_EQ(ParseOracleStringParms("ServiceName=s;UserID=u", sp), PARSE_OK);
  EXPECT_EQ(BuildOracleString(sp), "UID=u;SN=s");
  EXPECT_EQ(ParseDBLsnStringParms("maydial=no;poll_every=often", sp), PARSE_BAD_VALUE);
  EXPECT_EQ(Stored(sp), (Slots{{9, "NO"}}));
  EXPECT_EQ(ParseCPoolStringParms("MaxCached=5;TO=x", sp), PARSE_BAD_VALUE);
  EXPECT_EQ(Stored(sp), (Slots{{1, "5"}}));
}

TEST(ConnectString, RandomValuesSurviveBuildingAndParsing) {
  std::mt19937 random(3);
  const auto random_value = [&] {
    constexpr std::string_view kAwkward = "'\";,=# (){}";
    std::string value(1 + random() % 12, ' ');
    for (char& c : value)
      c = random() % 2 ? kAwkward[random() % kAwkward.size()] : ' ' + random() % 95;
    return value;
  };
  for (int round = 0; round < 300; ++round) {
    a_string_parms sp(client_key::kCount);
    for (size_t slot = 0; slot < client_key::kCount; ++slot) {
      const a_key_value_map& row = MapDBClientOptionTable[slot];
      if (!row.post_process_option && !row.suboptions_allowed) sp.set(slot, random_value());
    }
    const std::string text = BuildConnectString(sp);
    a_string_parms parsed;
    ASSERT_EQ(ParseEngString(text, parsed), PARSE_OK) << text;
    ASSERT_EQ(Stored(parsed), Stored(sp)) << text;

    size_t length = 0;
    for (const auto& [slot, value] : Stored(sp)) {
      BuildConnectStringCalcLen(length, MapDBClientOptionTable[slot].PreferredName(), value);
    }
    ASSERT_EQ(length, text.size());
  }
}

TEST(ConnectString, DisplayFormMasksEverySecret) {
  a_string_parms sp;
  ASSERT_EQ(ParseEngString("UID=ann;PWD='s s';ENP=s;DBKEY=s;NEWPWD=s;SecurityToken=s;CON=a b;"
                           "ENC=tls(identity_password=s)",
                           sp),
            PARSE_OK);
  EXPECT_EQ(BuildConnectString(sp, true),
            "UID=ann;PWD=********;CON='a b';ENP=********;ENC='tls(identity_password=********)';"
            "DBKEY=********;NEWPWD=********;SecurityToken=********");

  const std::pair<const char*, const char*> cases[] = {
      {"tls{IDENTITY_PASSWORD # 's'';)';fips=no}", "tls{IDENTITY_PASSWORD # ********;fips=no}"},
      {"tls(identity_password=a(b),c}d),none", "tls(identity_password=********),none"},
      {"tls(identity_password=\"open;x", "tls(identity_password=********"},
      {"tls(identity=identity_password.pem)", "tls(identity=identity_password.pem)"},
  };
  for (const auto& [value, shown] : cases) {
    EXPECT_EQ(ValueForDisplay(client_key::kEncryption, value), shown);
  }
}

TEST(ParseError, EachCodeHasAMessageThatNamesTheCause) {
  UTLangString strings(&Locale);
  ASSERT_EQ(strings.Init(), LS_INIT_OKAY);
  a_string_parms sp(client_key::kCount);
  sp.set(client_key::kDataSourceName, "the source");
  sp.set_error_text("the %1 text");

  EXPECT_EQ(GetParseErrorInfo(PARSE_OK, sp, strings), "");
  EXPECT_THAT(GetParseErrorInfo(PARSE_NO_MEM, sp, strings), HasSubstr("memory"));
  for (int code = PARSE_NO_EQUAL_SIGN; code <= PARSE_INVALID_HEADER; ++code) {
    EXPECT_THAT(GetParseErrorInfo(static_cast<a_parse_ret>(code), sp, strings),
                HasSubstr(code == PARSE_INVALID_DSN ? "the source" : "the %1 text"));
  }
}

}  // namespace
}  // namespace admintool
