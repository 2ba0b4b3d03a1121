#include "config/data_sources/client_parms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "config/connection_strings/connect_string.h"
#include "config/connection_strings/cs_list.h"
#include "config/connection_strings/keyword_tables.h"
#include "config/data_sources/data_source.h"
#include "config/settings/scrambler.h"
#include "support/temp_dir.h"

namespace admintool {
namespace {

using test::ScopedEnv;
using test::WriteFile;

class ClientParms : public testing::Test {
 protected:
  ClientParms() { WriteFile(ini_, ""); }
  ~ClientParms() override { ProfileFini(); }

  // The completed string, or the result code and the error text.
  static std::string Complete(std::string_view text) {
    a_string_parms sp;
    const a_parse_ret result = ParseDBClientStringParms(text, sp);
    return result == PARSE_OK ? BuildConnectString(sp) : Failure(result, sp.error_text());
  }

  static std::string Failure(a_parse_ret code, const std::string& text) {
    return std::to_string(code) + ": " + text;
  }

  const test::TempDir home_;
  const std::string ini_ = home_ / ".odbc.ini";
  const ScopedEnv environment_[5] = {{"HOME", home_.path()},
                                     {"ODBCINI", std::nullopt},
                                     {"ODBC_INI", std::nullopt},
                                     {"ODBCHOME", std::nullopt},
                                     {"SQLCONNECT", std::nullopt}};
};

TEST_F(ClientParms, CommaForm) {
  EXPECT_EQ(Complete("ann,,/db/sales.db,c1"), "UID=ann;DBF=/db/sales.db;ServerName=sales;CON=c1");
  EXPECT_EQ(Complete(", p "), "PWD=' p '");
  EXPECT_EQ(Complete("a,b,c,d,e"), Failure(PARSE_BAD_VALUE, ",e"));
  EXPECT_EQ(Complete("ann,p#w"), Failure(PARSE_BAD_KEYWORD, "ann,p"));

  a_string_parms sp;
  for (const auto& [text, oldstyle] : {std::pair{"ann", true}, {"", false}, {"UID=ann", false}}) {
    EXPECT_EQ(ParseStringParmsStringOnly(text, sp), PARSE_OK);
    EXPECT_EQ(sp.oldstyle, oldstyle) << text;
  }
}

TEST(DatabaseName, DropsDirectoryAndExtensions) {
  EXPECT_EQ(ParseDBName(R"(c:\da.ta\sales.old.db)"), "sales");
  EXPECT_EQ(ParseDBName("a.b@sales"), "sales");
  EXPECT_EQ(ParseDBName("/db/.hidden"), "");
  EXPECT_EQ(ParseDBName("abcdef", 3), "ab");
}

TEST_F(ClientParms, StringBeatsEnvironmentBeatsDataSource) {
  WriteFile(ini_, "[mine]\nUID=file\nPWD=file\nDBN=file\n[other]\nCON=other\n");
  const ScopedEnv defaults("SQLCONNECT", "UID=env;PWD=env;DSN=other");
  EXPECT_EQ(Complete("UID=own;DSN=MINE"), "UID=own;PWD=env;DBN=file;DataSourceName=MINE");
  EXPECT_EQ(Complete("own"), "UID=own;PWD=env;CON=other;DataSourceName=other");
  EXPECT_EQ(Complete("UID=own;IgnoreSQLCONNECT=on"), "UID=own;IgnoreSQLCONNECT=YES");
}

TEST_F(ClientParms, EnvironmentIsCheckedAndCut) {
  const std::pair<std::string, std::string> cases[] = {
      {"Driver=x", Failure(PARSE_BAD_KEYWORD, "Driver")},
      {"DSN=absent", Failure(PARSE_INVALID_DSN, "absent")},
      {"UID=" + std::string(2000, 'u'), "UID=" + std::string(1019, 'u')},
  };
  for (const auto& [value, completed] : cases) {
    const ScopedEnv defaults("SQLCONNECT", value);
    EXPECT_EQ(Complete(""), completed);
  }
}

TEST_F(ClientParms, DataSourceEntries) {
  WriteFile(ini_,
            "[a]\nUserID=\nUID=short\nPassword=full\nPWD=short\nENG=e\nServer=s\nAutoStop=maybe\n"
            "DSN=b\nFILEDSN=b\nNewPassword=x\nDriver=d\nSN=service\n"
            "[b]\nNEWPWD=*\nServerName=" +
                std::string(300, 's'));
  EXPECT_EQ(Complete("DSN=a"), "UID=short;PWD=full;ServerName=s;ASTOP=maybe;DataSourceName=a");
  EXPECT_EQ(Complete("DSN=b"),
            "ServerName=" + std::string(250, 's') + ";DataSourceName=b;NEWPWD=*");
  EXPECT_EQ(Complete("DSN=absent"), Failure(PARSE_INVALID_DSN, "absent"));

  a_string_parms sp;
  ASSERT_EQ(ReadProfile("a", sp, false, MapDataSourceOptionTable.size()), PARSE_OK);
  EXPECT_EQ(sp.get(DataSourceSlot(odbc_key::kDriver)), "d");
  ASSERT_EQ(ReadProfile_Oracle("a", sp, false), PARSE_OK);
  EXPECT_EQ(BuildOracleString(sp), "DSN=b;Driver=d;UID=short;PWD=full;SN=service");
  EXPECT_EQ(GetODBCString("A", "driver"), "d");
  EXPECT_EQ(GetODBCString("b", "driver"), "");
}

TEST_F(ClientParms, FileDataSource) {
  const std::string file = home_ / "x.dsn";
  EXPECT_EQ(Complete("FILEDSN=" + file), Failure(PARSE_NO_INI_FILE, file));
  WriteFile(file, "[ODBC]\nUID=u\n");
  EXPECT_EQ(Complete("FILEDSN=" + file), "UID=u;FILEDSN=" + file);
  EXPECT_EQ(Complete("FILEDSN=x.dsn"), "UID=u;FILEDSN=x.dsn");
  EXPECT_EQ(InitINIFile(home_ / "absent"), PARSE_FILE_ERROR);
}

TEST_F(ClientParms, NextLookupSeesAFileEditedOrReplaced) {
  WriteFile(ini_, "[a]\nUID=1\n");
  EXPECT_EQ(GetODBCString("a", "UID"), "1");
  WriteFile(ini_, "[a]\nUID=22\n");
  EXPECT_EQ(GetODBCString("a", "UID"), "22");
  WriteFile(home_ / "new", "[a]\nUID=33\n");
  std::filesystem::rename(home_ / "new", ini_);
  EXPECT_EQ(GetODBCString("a", "UID"), "33");
}

TEST_F(ClientParms, ThreadsLookUpInDifferentFiles) {
  WriteFile(ini_, "[a]\nUID=1\n");
  WriteFile(home_ / "x.dsn", "[ODBC]\nUID=2\n");
  const auto repeat = [](const std::string& text, const std::string& uid) {
    for (int i = 0; i < 200; ++i) ASSERT_EQ(Complete(text), uid + text);
  };
  const std::jthread other(repeat, "DataSourceName=a", "UID=1;");
  repeat("FILEDSN=x.dsn", "UID=2;");
}

TEST_F(ClientParms, SearchOrderOfTheFile) {
  const std::string name = "order.ini";
  const ScopedEnv places[] = {{"ODBCINI", home_ / "1"},
                              {"ODBC_INI", home_ / "2"},
                              {"ODBCHOME", home_ / "3"},
                              {"PATH", "/absent:" + home_ / "5"}};
  EXPECT_EQ(LS_QualifyOdbcIniFile(name, true), "");
  for (const std::string& place :
       {"5/" + name, name, "3/" + name, std::string("2"), std::string("1")}) {
    EXPECT_EQ(LS_QualifyOdbcIniFile(name, false), home_ / "1");
    WriteFile(home_ / place, "");
    EXPECT_EQ(LS_QualifyOdbcIniFile(name, true), home_ / place);
  }
}

TEST_F(ClientParms, EncryptionGetsItsNormalForm) {
  EXPECT_EQ(Complete("ENC=tls( t=rsa ;fips=no) , none"), "ENC='tls{ t=rsa ;fips=no},none'");
  EXPECT_EQ(Complete("ENC=a)b"), Failure(PARSE_BRACE_MISMATCH, "a)b"));
  EXPECT_EQ(Complete("ENC=tls(identity_password=s;)x"),
            Failure(PARSE_MISSING_COMMA, "tls(identity_password=********;)x"));
}

TEST(CsList, Items) {
  const std::tuple<const char*, a_parse_ret, a_cs_list_element_list> cases[] = {
      {" ", PARSE_OK, {}},
      {" a , b (), c{ x,(y) } ", PARSE_OK, {{"a"}, {"b", ""}, {"c", " x,(y) "}}},
      {"a(b(c)", PARSE_OK, {{"a", "b(c)"}}},
      {"a,b(c)d", PARSE_MISSING_COMMA, {{"a"}}},
      {"a(b}", PARSE_BRACE_MISMATCH, {}},
      {"a({b)}", PARSE_BRACE_MISMATCH, {}},
  };
  for (const auto& [text, code, items] : cases) {
    a_cs_list_element_list list;
    EXPECT_EQ(ParseCSListString(text, list), code) << text;
    EXPECT_EQ(list, items) << text;
  }
}

TEST(EncryptedPassword, RoundTripsAndRefusesOtherText) {
  // Data sources store this text, so it must never change.
  EXPECT_EQ(IniEncryptBlock("abc"), "ff3e7384");
  for (const std::string& password :
       {std::string(), std::string("p\xFF;'\n"), std::string(999, 'x')}) {
    EXPECT_EQ(DecryptENP(IniEncryptBlock(password)), password);
  }
  const std::string block = IniEncryptBlock("abc");
  for (const std::string& bad :
       {std::string(), block.substr(1), block.substr(0, 6), "zz" + block.substr(2)}) {
    EXPECT_EQ(DecryptENP(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace admintool
