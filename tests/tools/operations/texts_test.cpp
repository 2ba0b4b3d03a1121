// What the operations send and write, without a server.
#include <admintool/info.h>
#include <gmock/gmock.h>

#include "config/data_sources/client_parms.h"
#include "sql/database_collation.h"
#include "support/message_recorder.h"
#include "support/started_library.h"
#include "support/temp_dir.h"
#include "tools/backup/forms.h"
#include "tools/collate/definition.h"
#include "tools/create/statements.h"
#include "tools/engine.h"

namespace admintool {
namespace {

using testing::HasSubstr;

class OperationText : public test::LibraryTest {
 protected:
  a_create_db Creation(const char* name) const {
    a_create_db cdb{};
    cdb.version = ADMINTOOL_VERSION;
    cdb.errorrtn = errors_.callback();
    cdb.dbname = name;
    cdb.page_size = 4096;
    return cdb;
  }

  test::MessageRecorder errors_;
};

TEST_F(OperationText, CreateDatabase) {
  a_create_db cdb = Creation("it's.db");
  cdb.mirrorname = cdb.encryption_key = "only with a log, or with encryption";
  cdb.case_sensitivity_use_default = true;
  EXPECT_EQ(CreateDatabaseStatement(cdb),
            "CREATE DATABASE 'it''s.db' \n\tLOG OFF \n\tPAGE SIZE 4096 \n\tENCRYPTED OFF \n"
            "\tCHECKSUM OFF \n\tTESSEL OFF \n");

  a_create_db_vq_ext vq{"v",
                        2,
                        DBSP_UNIT_GIGABYTES,
                        64,
                        DBSP_UNIT_KILOBYTES,
                        512,
                        DBSP_UNIT_BYTES,
                        2048,
                        DBSP_UNIT_KILOBYTES,
                        "m",
                        "t",
                        1,
                        DBSP_UNIT_TERABYTES,
                        7,
                        DBSP_UNIT_PAGES};
  cdb = {ADMINTOOL_VERSION,
         nullptr,
         nullptr,
         "d",
         "l",
         nullptr,
         "c",
         "n",
         "e",
         "m",
         "word_1",
         "k\\n",
         "aes",
         &vq,
         DBSP_UNIT_MEGABYTES,
         5,
         2048,
         0,
         'f',
         "u",
         "p",
         1,
         1,
         1,
         1,
         1,
         1,
         1,
         0,
         1};
  EXPECT_EQ(CreateDatabaseStatement(cdb),
            "CREATE DATABASE 'd' \n\tLOG ON 'l' \n\tMIRROR 'm' \n\tCASE RESPECT \n"
            "\tACCENT FRENCH \n\tPAGE SIZE 2048 \n\tCOLLATION 'c' \n\tNCHAR COLLATION 'n' \n"
            "\tENCODING 'e' \n\tENCRYPTED TABLE ON \n\tKEY 'k\\\\n' \n\tALGORITHM 'aes' \n"
            "\tDBA USER 'u' \n\tDBA PASSWORD 'p' \n\tDATABASE SIZE 5 MB \n\tBLANK PADDING ON \n"
            "\tCHECKSUM ON \n\tTESSEL ON \n\tSTORE TYPE word_1 \n\tHBX COMPATIBLE \n"
            "\tSYSTEM PROC AS DEFINER ON \n\tVQ PATH 'v' \n\tVQ SIZE 2048 \n"
            "\tVQ PAGE SIZE 65536 \n\tBLOCK SIZE 512 \n\tVQ RESERVE 2 \n\tMESSAGE PATH 'm' \n"
            "\tTEMPORARY PATH 't' \n\tTEMPORARY SIZE 1048576 \n\tTEMPORARY RESERVE 7 \n");
  EXPECT_EQ(vq.vqsize, 2048U);
}

TEST_F(OperationText, CreateRefusesBeforeItStartsAServer) {
  const test::TempDir dir;
  const std::string name = dir / "new.db", taken = dir / "taken";
  test::WriteFile(taken, "precious");
  a_create_db_vq_ext vq{};
  const struct {
    std::function<void(a_create_db&)> change;
    int result;
    const char* report;
  } kCases[] = {
      {[&](auto& c) { c.dbname = taken.c_str(); }, 3, "Database"},
      {[&](auto& c) { c.logname = "taken"; }, 3, "Transaction log"},
      {[&](auto& c) { c.logname = "l", c.mirrorname = taken.c_str(); }, 3, "Mirror log"},
      {[&](auto& c) { c.page_size = 1024; }, 1, "page size"},
      {[&](auto& c) { c.page_size = 5000; }, 1, "page size"},
      {[&](auto& c) { c.data_store_type = "x LOG OFF"; }, 1, "could not be created"},
      {[&](auto&) { vq.vqsize = 512, vq.vqsize_unit = DBSP_UNIT_KILOBYTES; }, 1, "store size"},
      {[&](auto&) { vq.vqsize = 4097, vq.vqsize_unit = DBSP_UNIT_TERABYTES; }, 1, "store size"},
      {[&](auto&) { vq.vqblksize = 1, vq.vqblksize_unit = DBSP_UNIT_PAGES; }, 1, "block size"},
  };
  for (const auto& [change, result, report] : kCases) {
    errors_.Clear();
    a_create_db cdb = Creation(name.c_str());
    cdb.vq_params = &(vq = {});
    change(cdb);
    EXPECT_EQ(DBCreate(&cdb), result) << report;
    EXPECT_THAT(errors_.messages(), testing::ElementsAre(HasSubstr(report)));
  }
}

TEST_F(OperationText, AStartLineStaysOneParameter) {
  const test::ScopedEnv password("VQ_UTILITY_PASSWORD", "a;b");
  const std::string line = "server -x 'q';DBN=other " + std::string(400, 'x');
  a_string_parms parsed;
  ASSERT_EQ(
      ParseStringParmsStringOnly(an_engine::GenerateConnectString("t", line.c_str(), 4096), parsed),
      PARSE_OK);
  EXPECT_EQ(parsed.get(client_key::kStartLine), line);
  EXPECT_EQ(parsed.get(client_key::kDatabaseName), "utility_db");
  EXPECT_EQ(parsed.get(client_key::kPassword), "a;b");
  EXPECT_EQ(parsed.get(client_key::kServerName), "t_engine");
}

TEST_F(OperationText, UpgradeAndBackupStatements) {
  an_upgrade_db upgrade{};
  upgrade.sys_proc_definer = 2;
  EXPECT_EQ(UpgradeStatement(upgrade),
            "ALTER DATABASE UPGRADE TESSEL OFF SYSTEM PROC AS DEFINER OFF RESTART OFF ");

  a_backup_db parms{};
  parms.output_dir = "/b'k";
  parms.truncate_log = true;
  EXPECT_EQ(BackupStatement(parms),
            "BACKUP DATABASE DIRECTORY '' TRANSACTION LOG ONLY TRANSACTION LOG TRUNCATE "
            "WITH CHECKPOINT LOG COPY ON EXISTING ERROR ");

  const std::string comment(3000, 'c');
  parms.truncate_log = false;
  parms.backup_database = parms.rename_log = parms.rename_local_log = parms.no_confirm = true;
  parms.wait_before_start = parms.wait_after_end = true;
  parms.chkpt_log_type = BACKUP_CHKPT_LOG_DEFAULT;
  parms.backup_comment = comment.c_str();
  parms.auto_tune_writers = BACKUP_SETTING_ON;
  parms.backup_history = BACKUP_SETTING_OFF;
  EXPECT_EQ(BackupStatement(parms),
            "BACKUP DATABASE DIRECTORY '/b''k' DBFILE ONLY TRANSACTION LOG RENAME MATCH "
            "WITH COMMENT '" +
                comment + "' AUTO TUNE WRITERS ON WAIT BEFORE START WAIT AFTER END HISTORY OFF ");
  parms.chkpt_log_type = -1;
  EXPECT_EQ(BackupStatement(parms), std::nullopt);
}

TEST_F(OperationText, CollationDefinition) {
  a_packed_collation_order order = *CompleteStoredOrder({});
  order.sensitive[2] = 1;
  order.sensitive['a'] = 'A';
  std::fill(order.flags + 0xC2, order.flags + 0xE0, 1);
  const a_collation_mapping names{"L", "N", "cs", "", "so", "j"};

  const std::string plain = CollationDefinition(names, order, {});
  EXPECT_THAT(plain, testing::StartsWith("Collation L (N) (cs) () (so) (j)\n"
                                         "%===============================\n"
                                         "\\d000: \\x00\n     : \\x01, \\x02\n\\d003: \\x03\n"));
  EXPECT_THAT(plain, HasSubstr("     : '''\n"));
  EXPECT_THAT(plain, HasSubstr("     : A a A, a a A\n"));
  EXPECT_THAT(plain, HasSubstr("     : \\x7F\n     : \x80\n"));
  EXPECT_THAT(plain, testing::EndsWith(R"(     : \xFF

Encodings:
    [\x00-\xc1,\xe0-\xff]
    [\xc2-\xdf][\x00-\xff]

Properties:
    space: [\x09-\x0d,\x20]
    digit: [\x30-\x39]
    alpha: [\x41-\x5a,\x61-\x7a]
)"));
  const std::string full = CollationDefinition(names, order, {true, true});
  EXPECT_THAT(full, HasSubstr("\\x02\n     :\n     : \\x03\n"));
  EXPECT_THAT(full, HasSubstr("     : \\xC8\n"));
}

TEST_F(OperationText, DefinitionTokens) {
  std::string_view text = R"( ' ' \x4a1 \d065 z )", token;
  for (const int code : {int{' '}, 0x4A, int{'1'}, 65, int{'z'}, -1}) {
    EXPECT_EQ(ScanChar(text, token), code);
  }
  for (std::string_view bad : {"'a", "'ab'", "\\x4", "\\x4g", "\\q", "\\", "\\d", "\\d256"}) {
    EXPECT_EQ(ScanChar(bad, token), -1) << token;
  }
  EXPECT_EQ(FindEndBracket("a(b)c)d)"), 5U);
  EXPECT_EQ(FindEndBracket("a(b)"), 4U);
}

TEST_F(OperationText, InformationReport) {
  char name[] = "100%1", file[] = "f.db";
  a_table_info empty{}, table{&empty, name, 7, 30, 20, 0, 0, 90, 80};
  a_db_info info{};
  info.msgrtn = errors_.callback();
  info.dbnamebuffer = file;
  info.totals = &table;
  info.file_size = 200;
  info.free_pages = ADMINTOOL_UNKNOWN_PAGES;
  info.page_usage = info.quiet = true;
  EXPECT_EQ(DBInfoDump(&info), 0);
  EXPECT_EQ(errors_.text(), "");

  info.quiet = false;
  EXPECT_EQ(DBInfoDump(&info), 0);
  EXPECT_THAT(errors_.text(),
              HasSubstr("log:  none\nMirror log:       none\nFree pages:       unknown"));
  EXPECT_THAT(errors_.text(),
              HasSubstr("----\n         7        30  ( 90)        20  ( 80)     25    100%1\n"
                        "            ========         ========\n"
                        "                  30               20 "));
}

}  // namespace
}  // namespace admintool
