// Creating, describing, upgrading and validating real databases.
#include <admintool/collate.h>
#include <admintool/create.h>
#include <admintool/files.h>
#include <admintool/info.h>
#include <admintool/validate.h>
#include <gmock/gmock.h>

#include <filesystem>

#include "sql/option_values.h"
#include "support/database.h"
#include "support/message_recorder.h"
#include "support/started_library.h"
#include "tools/engine.h"

namespace admintool {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

// Gives each test its own database. Operations connect with parameters_, which a test replaces to
// reach another database or user.
class Operations : public test::LibraryTest {
 protected:
  // Clears the recorders, so errors_ and messages_ belong to the newest record, then fills in the
  // common fields. Records without a connectparms member skip that assignment at compile time. The
  // others keep a pointer into parameters_, so change that string before asking for a record, not
  // after.
  template <typename Record>
  Record NewRecord() {
    errors_.Clear();
    messages_.Clear();
    Record record{};
    record.version = ADMINTOOL_VERSION;
    record.errorrtn = errors_.callback();
    record.msgrtn = messages_.callback();
    if constexpr (requires { record.connectparms; }) record.connectparms = parameters_.c_str();
    return record;
  }

  int Validate(char type, const char* names = nullptr, bool index = false) {
    auto request = NewRecord<a_validate_db>();
    request.type = type;
    request.index = index;
    // The list belongs to the caller, so it is freed below whatever the result.
    request.tables = ParseNameList(names, nullptr);
    const int result = DBValidate(&request);
    FreeNameList(request.tables);
    return result;
  }

  // The connection is a temporary that ends with the statement, so it is gone before the operation
  // under test. The commit keeps the changes from being lost with it.
  void Run(const std::string& sql) { test::SqlClient(parameters_).Run(sql + "; commit"); }
  std::string PathOf(std::string_view name) const { return database_.directory() / name; }

  test::TestDatabase database_;
  std::string parameters_ = database_.parameters();
  test::MessageRecorder errors_, messages_;
};

TEST_F(Operations, ADatabaseIsWhatItWasCreatedAs) {
  // One row for each page size. The flag switches the log, blank padding, case sensitivity and
  // checksums together; a null key means no encryption. The key with a quote, blanks and a
  // backslash tests the quoting.
  const struct {
    uint16_t page_size;
    const char* collation;
    const char* charset;
    const char* key;
    bool flags;
  } kCases[] = {{2048, "1252LATIN1", "windows-1252", nullptr, true},
                {4096, "UTF8BIN", "UTF-8", "it's a \\n key", false},
                {8192, "932JPN", "Windows-31J", nullptr, false},
                {16384, "UCA", "UTF-8", "another key", true},
                {32768, "1251CYR", "windows-1251", nullptr, true}};
  for (const auto& [page_size, collation, charset, key, flags] : kCases) {
    SCOPED_TRACE(collation);
    // The file name contains a backslash and an n, which must not be turned into a line break on
    // the way to the server.
    const std::string stem = PathOf(collation), path = stem + "\\n.db";
    const std::string log = stem + std::string(200, 'l') + ".log";
    const std::string mirror = stem + ".mlg", definition = stem + ".col";
    auto cdb = NewRecord<a_create_db>();
    cdb.dbname = path.c_str();
    cdb.logname = flags ? log.c_str() : nullptr;
    // The mirror is named even when there is no log; then it must be ignored, and DBInfo reports
    // it as empty.
    cdb.mirrorname = mirror.c_str();
    cdb.page_size = page_size;
    cdb.default_collation = collation;
    cdb.encrypt = key != nullptr;
    cdb.encryption_key = key;
    cdb.blank_pad = cdb.respect_case = cdb.checksum = flags;
    ASSERT_EQ(DBCreate(&cdb), 0) << errors_.text();
    parameters_ = "DBF=" + path + ";UID=DBA;PWD=zqk;DBKEY=" + (key != nullptr ? key : "");

    // The first buffer is too small on purpose: 20 bytes take the first 19 characters of the path
    // and the null.
    char file[20], log_name[500], mirror_name[200], encoding[50];
    auto info = NewRecord<a_db_info>();
    info.dbnamebuffer = file, info.dbbufsize = sizeof file;
    info.lognamebuffer = log_name, info.logbufsize = sizeof log_name;
    info.mirrornamebuffer = mirror_name, info.mirrorbufsize = sizeof mirror_name;
    info.charencodingbuffer = encoding, info.charencodingbufsize = sizeof encoding;
    ASSERT_EQ(DBInfo(&info), 0) << errors_.text();
    EXPECT_EQ(file, path.substr(0, 19));
    EXPECT_EQ(log_name, flags ? log : "");
    EXPECT_EQ(mirror_name, flags ? mirror : "");
    EXPECT_STREQ(encoding, charset);
    EXPECT_STREQ(info.sysinfo.default_collation, collation);
    EXPECT_EQ(info.sysinfo.page_size, page_size);
    EXPECT_EQ(info.sysinfo.encryption != 0, key != nullptr);
    EXPECT_THAT((std::vector<bool>{info.sysinfo.blank_padding != 0,
                                   info.sysinfo.case_sensitivity != 0, info.checksum != 0}),
                testing::Each(flags));

    auto collate = NewRecord<a_db_collation>();
    collate.filename = definition.c_str();
    ASSERT_EQ(DBCollate(&collate), 0) << errors_.text();
    EXPECT_THAT(test::ReadFile(definition),
                StartsWith(std::string("Collation ") + collation + " ("));

    auto version = NewRecord<a_db_version_info>();
    version.filename = path.c_str();
    EXPECT_EQ(DBCreatedVersion(&version), 0);
    EXPECT_EQ(version.created_version, 12);
    EXPECT_EQ(Validate(VALIDATE_COMPLETE), 0) << errors_.text();
  }
  // This database was created with another key. A wrong key has its own result, 12, apart from the
  // 9 of other failed connections.
  parameters_ = "DBF=" + PathOf("UCA\\n.db") + ";UID=DBA;PWD=zqk;DBKEY=wrong";
  EXPECT_EQ(Validate(VALIDATE_NORMAL), 12);
}

TEST_F(Operations, WhatTheServerRefusesLeavesNoFile) {
  const std::string path = PathOf("new.db");
  auto cdb = NewRecord<a_create_db>();
  cdb.dbname = path.c_str();
  cdb.page_size = 4096;
  cdb.default_collation = "no such";
  EXPECT_EQ(DBCreate(&cdb), 1);
  // Two messages are expected in this order: the server's reason, then the report that the
  // database was not created.
  EXPECT_THAT(errors_.messages(), ElementsAre(HasSubstr("no such"), HasSubstr("not be created")));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Operations, UpgradeNeedsAnAdministrator) {
  Run("grant connect to guest identified by pw");
  for (const bool restart : {false, true}) {
    auto upgrade = NewRecord<an_upgrade_db>();
    upgrade.restart = restart;
    EXPECT_EQ(DBUpgrade(&upgrade), 0) << errors_.text();
    EXPECT_THAT(messages_.text(), HasSubstr("has been upgraded"));
  }
  // The guest can connect but lacks the authority, so the result is 1 and not the 9 of a failed
  // connection.
  parameters_ += ";UID=guest;PWD=pw";
  const auto upgrade = NewRecord<an_upgrade_db>();
  EXPECT_EQ(DBUpgrade(&upgrade), 1);
}

TEST_F(Operations, EachHasItsResultForAFailedConnection) {
  parameters_ = "DBF=" + PathOf("missing.db") + ";UID=DBA;PWD=secret";
  auto info = NewRecord<a_db_info>();
  EXPECT_EQ(DBInfo(&info), 9);
  const auto upgrade = NewRecord<an_upgrade_db>();
  EXPECT_EQ(DBUpgrade(&upgrade), 9);
  const auto collate = NewRecord<a_db_collation>();
  EXPECT_EQ(DBCollate(&collate), 9);
  // Validation tells a missing database file, 7, from other connection failures, 9, as with the
  // unknown key below.
  EXPECT_EQ(Validate(VALIDATE_NORMAL), 7);
  // Only one message remains because Validate asks for a new record, which clears the earlier
  // ones.
  EXPECT_THAT(errors_.messages(), ElementsAre(HasSubstr("missing.db")));
  parameters_ = database_.parameters() + ";NoSuchKey=1";
  EXPECT_EQ(Validate(VALIDATE_NORMAL), 9);
}

TEST_F(Operations, TheEngineKeepsQuietAboutInterruptsAndRepeats) {
  an_engine engine(errors_.callback());
  ASSERT_TRUE(engine.Connect(parameters_));
  // An engine that is already connected refuses a second connection.
  EXPECT_FALSE(engine.Connect(parameters_));
  uint32_t value = 7;
  // With true as the last argument a query without rows succeeds, and the old 7 is replaced by 0.
  EXPECT_TRUE(engine.FetchUint32("select 1 from dummy where 1 = 0", value, true));
  EXPECT_EQ(value, 0U);
  // The first -134 is reported and its repeat is not. -299 is silent, but it comes between, so the
  // third -134 is reported again. -302 is silent as well and reads as -299 afterwards.
  for (const an_sql_code code : {-134, -134, -299, -134, -302}) {
    engine.GetSQLCA()->sqlcode = code;
    engine.GetError();
  }
  EXPECT_EQ(engine.GetSQLCode(), -299);
  EXPECT_THAT(errors_.messages(), ElementsAre(HasSubstr("-134"), HasSubstr("-134")));
}

TEST_F(Operations, PageUsageAddsUp) {
  Run("create table big(k int primary key, s long varchar);"
      "insert into big values (1, repeat('x', 400000))");
  auto info = NewRecord<a_db_info>();
  info.page_usage = true;
  ASSERT_EQ(DBInfo(&info), 0);
  EXPECT_EQ(errors_.text(), "");
  // file_size counts pages: the free, bitmap and other pages plus the table and index pages of
  // every table must give exactly that number. table_used counts bytes, so big comes near its
  // 400000 characters.
  uint32_t pages = info.free_pages + info.bit_map_pages + info.other_pages, big = 0;
  for (const a_table_info* table = info.totals; table != nullptr; table = table->next) {
    pages += table->table_pages + table->index_pages;
    if (table->table_name == std::string("big")) big = table->table_used;
  }
  EXPECT_EQ(pages, info.file_size);
  EXPECT_NEAR(big, 400'000, 20'000);
  DBInfoFree(&info);
  EXPECT_EQ(info.totals, nullptr);

  info.page_usage = false;
  // Set to 1 beforehand, so the 0 below proves that the field is written even when no page usage
  // is asked for.
  info.bit_map_pages = 1;
  ASSERT_EQ(DBInfo(&info), 0);
  EXPECT_EQ(info.bit_map_pages, 0U);
}

TEST_F(Operations, ValidationSendsWhatWasAskedFor) {
  // The second table's name contains a quote and a dot, so the statement must double the quote and
  // keep the dot inside the quotes.
  Run(R"(create table t(k int); create index i on t(k); create table "a""b.c"(k int))");
  const auto sent = [&](char type, const char* names = nullptr, bool index = false) {
    EXPECT_EQ(Validate(type, names, index), 0) << errors_.text();
    return messages_.text();
  };
  EXPECT_EQ(sent(VALIDATE_CHECKSUM), "VALIDATE CHECKSUM\nNo errors were found.\n");
  EXPECT_EQ(sent(VALIDATE_DATABASE), "VALIDATE DATABASE\nNo errors were found.\n");
  // A complete validation checks the database first and then its tables.
  EXPECT_THAT(sent(VALIDATE_COMPLETE),
              StartsWith("VALIDATE DATABASE\nVALIDATE TABLE \"DBA\".\"a\"\"b.c\"\n"));
  // Table names from the caller go out as they were written, quoted or not. The index name below
  // is split at its dots and each part is quoted.
  EXPECT_THAT(sent(VALIDATE_EXPRESS, "t, \"DBA\".t"),
              StartsWith("VALIDATE TABLE t WITH EXPRESS CHECK\nVALIDATE TABLE \"DBA\".t WITH"));
  EXPECT_THAT(sent(VALIDATE_NORMAL, "DBA.t.i", true),
              StartsWith(R"(VALIDATE INDEX "DBA"."t"."i")"));

  // Stays connected during the next validation, which must then warn that the database is open for
  // writing.
  const test::SqlClient writer(parameters_);
  // Two of the three names do not exist. Each costs one error, and validation goes on to the next
  // name.
  EXPECT_EQ(Validate(VALIDATE_NORMAL, "nothing, t, nowhere"), 2);
  EXPECT_THAT(messages_.text(), StartsWith("The database is open for writing"));
  EXPECT_THAT(messages_.text(), testing::EndsWith("2 errors were found.\n"));
  EXPECT_THAT(errors_.messages(), ElementsAre(HasSubstr("nothing"), HasSubstr("nowhere")));
}

TEST_F(Operations, ValidationFindsOneFlippedByte) {
  Run("create table t(s long varchar); insert into t values (repeat('needle', 5000))");
  std::string file = test::ReadFile(database_.path());
  // Flips the lowest bit of one character in the stored row. The doubled word is found in the
  // repeated data but not in the text of the insert statement, which has it once.
  file.at(file.rfind("needleneedle")) ^= 1;
  test::WriteFile(database_.path(), file);
  for (const char type : {VALIDATE_CHECKSUM, VALIDATE_DATABASE, VALIDATE_NORMAL}) {
    EXPECT_EQ(Validate(type), 2) << +type;
    EXPECT_NE(errors_.text(), "");
  }
  // Validation only reports: the file, flipped byte included, is unchanged.
  EXPECT_TRUE(test::ReadFile(database_.path()) == file);
}

TEST_F(Operations, ACollationFileIsReplacedOnlyByConsent) {
  const std::string path = PathOf("definition");
  test::WriteFile(path, "precious");
  auto collate = NewRecord<a_db_collation>();
  collate.filename = path.c_str();
  // Without a confirmrtn there is no consent, so the existing file is kept.
  EXPECT_EQ(DBCollate(&collate), 1);
  EXPECT_EQ(test::ReadFile(path), "precious");

  const test::MessageRecorder yes(1);
  collate.confirmrtn = yes.callback();
  EXPECT_EQ(DBCollate(&collate), 0);
  EXPECT_THAT(test::ReadFile(path), HasSubstr("a a A"));
  // On Linux every write to this device fails as if the disk were full. It exists already, so the
  // consent set above is needed to get as far as writing.
  collate.filename = "/dev/full";
  EXPECT_EQ(DBCollate(&collate), 1);
  // errors_ was not cleared in between, so the single message also shows that the earlier refusal
  // was silent.
  EXPECT_THAT(errors_.messages(), ElementsAre(HasSubstr("Cannot write")));
}

TEST_F(Operations, CollationNamesAreListedOnTheCallersArea) {
  const std::string label = test::SqlClient(parameters_).Value("select db_property('Collation')");
  const MSG_CALLBACK errorrtn = errors_.callback();
  // The calls below share this area and must come in this order: start, set up, read until the
  // result is not 0, finish, stop.
  SQLCA area;
  a_syscoll_info listing{};
  listing.start.version = ADMINTOOL_VERSION;
  ASSERT_EQ(StartDatabaseWithCA(&listing.start, &area, parameters_.c_str(), errorrtn), 0);
  ASSERT_EQ(SetupReadCollationNamesWithCA(&listing, &area, errorrtn), 0) << errors_.text();
  std::vector<std::string> labels;
  while (ReadCollationNameWithCA(&listing, &area, errorrtn) == 0) {
    // Copied at once, since listing is used again for the next name.
    labels.emplace_back(listing.collation_label);
    EXPECT_STRNE(listing.collation_name, "");
  }
  EXPECT_THAT(labels, testing::Contains(label));
  EXPECT_EQ(FiniReadCollationNamesWithCA(&listing, &area, errorrtn), 0);
  StopDatabase(&listing.start);
  // Reaching the end of the list makes the read return something other than 0, but it is not
  // reported as an error.
  EXPECT_EQ(errors_.text(), "");
}

}  // namespace
}  // namespace admintool
