// The synchronization definitions of a real database: two log-scanning publications of different
// progress and a scripted one, tables of two owners, names with quotes and blanks.
#include "sync/local/definitions/sync_info.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files/rid_file.h"
#include "base/paths/directories.h"
#include "support/database.h"
#include "support/faults.h"
#include "support/message_recorder.h"
#include "support/started_library.h"
#include "sync/local/database/sync_db.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"
#include "sync/rows/packed_row.h"

namespace admintool::sync {
namespace {

using admintool::test::MessageRecorder;
using admintool::test::SqlClient;
using admintool::test::TestDatabase;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Stands in for the engine that SyncInfo is built with. The error object it hands out is the
// shared one of SyncError, which TearDown frees, so engine_ must not be asked for it after that.
class FakeEngine final : public DbsyncMainBase {
 public:
  VerbosityInfo* GetVerbosity() override { return &verbosity; }
  SyncError* GetErrorObj() override { return SyncError::GetSyncError(); }
  bool TableLockingInForce() const override { return false; }

  VerbosityInfo verbosity;
};

// The apostrophe and the blank in the owner, and the double quotes in the table name, make every
// statement built from these names depend on correct quoting. Both must match the identifiers in
// MakeSchema, where a doubled quote inside a quoted identifier stands for one: "Order ""Lines"""
// is kLines.
constexpr const char* kOwner = "Bob's Team";
constexpr const char* kLines = "Order \"Lines\"";

// The schema. The subscriptions are made in this order, with changes between, so that their
// progress grows: "scripted" (scripted upload, not counted for the log), s1, then "S Two".
void MakeSchema(SqlClient& sql) {
  sql.Run("GRANT CONNECT TO \"Bob's Team\" IDENTIFIED BY 'pw'");
  sql.Run("GRANT RESOURCE TO \"Bob's Team\"");
  sql.Run("CREATE TABLE DBA.parent (id INT PRIMARY KEY, name VARCHAR(20))");
  sql.Run(
      "CREATE TABLE \"Bob's Team\".\"Order \"\"Lines\"\"\" (id INT PRIMARY KEY, "
      "parent_id INT NULL REFERENCES DBA.parent (id), \"unit price\" NUMERIC(10,2), "
      "note CHAR(10), memo LONG VARCHAR)");
  sql.Run("CREATE TABLE DBA.\"two words\" (k INT PRIMARY KEY, v INT NOT NULL)");
  sql.Run("CREATE PROCEDURE DBA.ins_parent() RESULT (id INT, name VARCHAR(20)) BEGIN END");
  sql.Run(
      "CREATE PROCEDURE \"Bob's Team\".\"del proc\"() RESULT (id INT, name VARCHAR(20)) BEGIN "
      "END");
  // The column list leaves out note and memo. The tests count on three synchronized columns here,
  // and later bring in note as the column that a log definition adds.
  sql.Run(
      "CREATE PUBLICATION \"pub one\" (TABLE DBA.parent, "
      "TABLE \"Bob's Team\".\"Order \"\"Lines\"\"\" (id, parent_id, \"unit price\"))");
  sql.Run(
      "CREATE PUBLICATION p2 (TABLE \"Bob's Team\".\"Order \"\"Lines\"\"\", "
      "TABLE DBA.\"two words\")");
  sql.Run(
      "CREATE PUBLICATION WITH SCRIPTED UPLOAD scripted (TABLE DBA.parent USING ("
      "PROCEDURE DBA.ins_parent FOR UPLOAD INSERT, "
      "PROCEDURE \"Bob's Team\".\"del proc\" FOR UPLOAD DELETE))");
  // The user has an address but no type, while the row of "pub one" below has both. A subscription
  // of this user to "pub one" must therefore combine two sources.
  sql.Run("CREATE SYNCHRONIZATION USER \"u one\" ADDRESS 'host=user' OPTION sv = 'v1'");
  sql.Run("CREATE SYNCHRONIZATION USER u2");
  // Without FOR these two make rows for the publications themselves, which hold defaults and count
  // as publication options, not as subscriptions.
  sql.Run("CREATE SYNCHRONIZATION SUBSCRIPTION TO \"pub one\" TYPE 'tcpip' ADDRESS 'host=pub'");
  sql.Run("CREATE SYNCHRONIZATION SUBSCRIPTION TO p2 TYPE 'https'");
  sql.Run("CREATE SYNCHRONIZATION SUBSCRIPTION TO scripted FOR \"u one\"");
  sql.Run("INSERT INTO DBA.parent VALUES (1, 'a')");
  sql.Run("COMMIT");
  sql.Run("CREATE SYNCHRONIZATION SUBSCRIPTION s1 TO \"pub one\" FOR \"u one\" OPTION x = 'y'");
  // Made after s1 but before the next insert, so this subscription is the one that holds the log
  // back once s1 has moved up to the progress of "S Two".
  sql.Run("CREATE SYNCHRONIZATION SUBSCRIPTION TO \"pub one\" FOR u2");
  sql.Run("INSERT INTO DBA.parent VALUES (2, 'b')");
  sql.Run("COMMIT");
  sql.Run(
      "CREATE SYNCHRONIZATION SUBSCRIPTION \"S Two\" TO p2 FOR u2 TYPE 'http' ADDRESS 'host=sub'");
  sql.Run("COMMIT");
}

// Gives each test its own database with the schema above and a second connection, sql_, to change
// and read the catalog independently of the SyncInfo under test.
class Definitions : public admintool::test::LibraryTest {
 protected:
  void SetUp() override {
    // The output object comes first, so that whatever a load reports ends up in the four
    // recorders, which the tests search by message number.
    SyncOutput::AllocOutputObj(errors_.callback(), warnings_.callback(), logs_.callback(),
                               messages_.callback(), nullptr, nullptr, nullptr, true);
    sql_.Connect(db_.parameters());
    sql_.Check();
    MakeSchema(sql_);
  }
  void TearDown() override {
    // The SyncInfo goes first, while the error and output objects that it may still report to
    // exist.
    info_.reset();
    SyncError::FreeSyncError();
    SyncOutput::FreeOutputObj();
  }

  // Replaces the current SyncInfo, so references and row pointers from an earlier call are dead
  // afterwards. It uses EXPECT because the ASSERT macros return without a value and do not compile
  // in a function that returns one.
  SyncInfo& Load() {
    info_ = std::make_unique<SyncInfo>(&engine_, nullptr);
    EXPECT_TRUE(info_->Initialize(db_.parameters().c_str()));
    EXPECT_TRUE(info_->LoadSyncInfo(false)) << errors_.text();
    return *info_;
  }

  // Reads the progress through the test's own connection, so that a comparison shows what was
  // stored and not just what SyncInfo keeps in memory.
  std::string Progress(const std::string& where) {
    return sql_.Value("SELECT progress FROM SYS.SYSSYNC WHERE " + where);
  }

  TestDatabase db_;
  SqlClient sql_;
  FakeEngine engine_;
  MessageRecorder errors_, warnings_, logs_, messages_;
  std::unique_ptr<SyncInfo> info_;
};

std::vector<std::string> Users(SyncInfo& info) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < info.GetSiteIdCnt(); ++i)
    names.emplace_back(info.GetUserByIndex(i)->_siteName);
  return names;
}

// Writes each subscription as "publication/user", the same form as the expected results in
// InfersTheSubscriptionMeant.
std::vector<std::string> Subscriptions(SyncInfo& info) {
  std::vector<std::string> subs;
  for (uint32_t i = 0; i < info.GetSubscriptionCnt(); ++i) {
    const SyssyncRow* sub = info.GetSubscriptionByIndex(i);
    subs.push_back(std::string(sub->_pubName) + "/" + sub->_siteName);
  }
  return subs;
}

std::vector<std::string> Tables(const SyssyncRow* sub) {
  std::vector<std::string> tables;
  for (uint32_t i = 0; i < sub->_articlePtrsCnt; ++i)
    tables.emplace_back(sub->_articlePtrs[i]->name);
  return tables;
}

std::vector<std::string> Columns(const Article* article) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < article->_columnListCnt; ++i)
    names.emplace_back(article->_columnList[i]._columnName);
  return names;
}

TEST_F(Definitions, LoadsRowsTablesColumnsKeysAndScripts) {
  SyncInfo& info = Load();
  // The rows of "pub one" and p2 made without FOR. The scripted publication has a subscription for
  // a user only and adds nothing here.
  EXPECT_EQ(info.GetPubOptCnt(), 2u);
  EXPECT_THAT(Users(info), ElementsAre("u one", "u2"));
  // By publication id, then remote user.
  EXPECT_THAT(Subscriptions(info),
              ElementsAre("pub one/u one", "pub one/u2", "p2/u2", "scripted/u one"));

  // Users without case, subscription names with it.
  EXPECT_NE(info.getUser("U ONE"), nullptr);
  EXPECT_EQ(info.GetSubscription("s two"), nullptr);
  const SyssyncRow* two = info.GetSubscription("S Two");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(info.GetSubscription(two->_syncId), two);
  EXPECT_EQ(info.GetSubscription(two->_pid, "U2"), two);
  uint32_t pid = 0;
  // Publications, like users, are found whatever the case, but the name given back for the id is
  // spelled as in the catalog.
  ASSERT_TRUE(info.GetPublicationId("PUB ONE", &pid));
  const SyssyncRow* s1 = info.GetSubscription("s1");
  ASSERT_NE(s1, nullptr);
  EXPECT_EQ(s1->_pid, pid);
  EXPECT_STREQ(info.GetPublicationName(pid), "pub one");

  // Subscriptions of one publication share one table list; the tables of a publication that a
  // later publication also lists are described by the first.
  const SyssyncRow* s1u2 = info.GetSubscription(pid, "u2");
  // Compares the array pointers, not the contents: both rows must refer to the very same list.
  EXPECT_EQ(s1u2->_articlePtrs, s1->_articlePtrs);
  EXPECT_THAT(Tables(s1), ElementsAre("parent", kLines));
  EXPECT_THAT(Tables(two), ElementsAre(kLines, "two words"));
  // The three publications list five tables between them, but parent and the lines table appear
  // twice, which leaves three articles.
  ASSERT_EQ(info.GetArticleCnt(), 3u);
  const Article* lines = s1->_articlePtrs[1];
  EXPECT_STREQ(lines->_tableOwner, kOwner);
  EXPECT_STREQ(lines->_tableName, kLines);
  EXPECT_EQ(info.GetArticle(lines->_tid), lines);
  EXPECT_EQ(two->_articlePtrs[0], lines);
  // p2 publishes this table without a column list, yet note and memo are absent, because the
  // description made for "pub one" is the one in use.
  EXPECT_THAT(Columns(lines), ElementsAre("id", "parent_id", "unit price"));
  EXPECT_EQ(lines->_pkColCnt, 1u);
  EXPECT_TRUE(lines->_columnList[0].IsPrimary());
  EXPECT_TRUE(lines->_columnList[1].IsNullable());
  EXPECT_EQ(lines->_columnList[2].GetWidth(), 10u);
  EXPECT_EQ(lines->_columnList[2].GetScale(), 2u);
  ASSERT_EQ(lines->_fkeyListCnt, 1u);
  const Article* parent = s1->_articlePtrs[0];
  EXPECT_EQ(lines->_fkeyList[0]._ptableID, parent->_tid);
  EXPECT_EQ(lines->_fkeyList[0]._ftableID, lines->_tid);
  EXPECT_EQ(parent->_fkeyListCnt, 0u);
  // Adds up the packed width of the columns, where a nullable column may need a different number
  // of bits, and rounds up to whole bytes: 33 bits would give (33 + 7) / 8 = 5.
  uint32_t bits = 0;
  for (uint32_t i = 0; i < lines->_columnListCnt; ++i) {
    bits += RPBitsForDomain(static_cast<a_defined_domain>(lines->_columnList[i]._domainId),
                            lines->_columnList[i].IsNullable());
  }
  EXPECT_EQ(lines->_byteCnt, (bits + 7) / 8);

  // Article sets.
  EXPECT_TRUE(s1->_articleBits->IsBitSet(parent->_articleIndex));
  EXPECT_FALSE(two->_articleBits->IsBitSet(parent->_articleIndex));
  EXPECT_TRUE(s1->_articleBits->IsOverlap(*two->_articleBits));

  // Scripts, found by publication, table and type.
  const SyssyncRow* scripted = info.GetSubscriptionByIndex(3);
  const Script* del = info.GetScript(scripted->_pid, parent->_tid, ST_UPLD_DELETE);
  ASSERT_NE(del, nullptr);
  // The procedure belongs to another owner than its table, so the owner has to be stored with the
  // script and cannot be taken from the article.
  EXPECT_STREQ(del->_owner, kOwner);
  EXPECT_STREQ(del->_name, "del proc");
  EXPECT_NE(info.GetScript(scripted->_pid, parent->_tid, ST_UPLD_INSERT), nullptr);
  EXPECT_EQ(info.GetScript(scripted->_pid, parent->_tid, ST_UPLD_UPDATE), nullptr);
  EXPECT_EQ(scripted->_syncType, ST_SCRIPTED_UPLD);
  EXPECT_EQ(s1->_syncType, ST_LOGSCAN);

  // Options and server connections come from the subscription, the remote user and the
  // publication row, in that order.
  const char *subOpt = nullptr, *pubOpt = nullptr, *userOpt = nullptr;
  info.GetSiteOption(s1, &subOpt, &pubOpt, &userOpt);
  EXPECT_THAT(subOpt, HasSubstr("x=y"));
  EXPECT_EQ(pubOpt, nullptr);
  EXPECT_THAT(userOpt, HasSubstr("sv=v1"));
  // The level tells where a value was found: 1 for the subscription, 2 for the publication row, 3
  // for the user. The numbers do not follow the search order, since the user is asked before the
  // publication. So s1 gets "host=user" at level 3 although the publication has "host=pub", and
  // its type at level 2 because neither s1 nor its user names one.
  ServerConnectInfo connect;
  info.GetServerConnect(s1, &connect);
  EXPECT_STREQ(connect.addr, "host=user");
  EXPECT_EQ(connect.addr_level, 3u);
  EXPECT_STREQ(connect.type, "tcpip");
  EXPECT_EQ(connect.type_level, 2u);
  // The same structure is filled again, so values left over from s1 would show up here.
  info.GetServerConnect(two, &connect);
  EXPECT_STREQ(connect.addr, "host=sub");
  EXPECT_STREQ(connect.type, "http");
  EXPECT_EQ(connect.addr_level, 1u);
  EXPECT_EQ(connect.type_level, 1u);

  EXPECT_TRUE(errors_.messages().empty()) << errors_.text();
}

TEST_F(Definitions, LocksTablesByTheirNamesAndFindsTheTruncationPosition) {
  SyncInfo& info = Load();
  for (uint32_t i = 0; i < info.GetArticleCnt(); ++i) {
    const Article* article = info.GetArticleByIndex(i);
    // Needs the names quoted in the lock statement: the owner contains an apostrophe and one table
    // contains double quotes.
    EXPECT_TRUE(info.GetSyncDB()->LockTable(article->_tableName, article->_tableOwner, TL_SHARE,
                                            false, false))
        << article->_tableOwner << "." << article->_tableName << "\n"
        << errors_.text();
  }

  // The scripted subscription is the oldest, but only log-scanning ones keep the log.
  const SyssyncRow* s1 = info.GetSubscription("s1");
  const SyssyncRow* two = info.GetSubscription("S Two");
  const SyssyncRow* scripted = info.GetSubscriptionByIndex(3);
  // The strict order is a precondition of what follows. With equal positions the checks could not
  // tell which subscription determined the result.
  ASSERT_LT(scripted->_progress, s1->_progress);
  ASSERT_LT(s1->_progress, two->_progress);
  EXPECT_EQ(std::to_string(s1->_progress), Progress("subscription_name = 's1'"));
  EXPECT_EQ(info.GetLogConfirmed(), s1->_progress);

  // Moving the oldest forward moves the truncation position to the next one.
  SyssyncRow* first = info.GetSubscription(s1->_pid, "u2");
  // Now s1 and "S Two" stand at the same position and this one is behind both, so it determines
  // the minimum.
  ASSERT_TRUE(info.UpdateProgress(info.GetSubscription("s1"), two->_progress));
  EXPECT_EQ(info.GetSubscription("s1")->_progress, two->_progress);
  EXPECT_EQ(Progress("subscription_name = 's1'"), std::to_string(two->_progress));
  EXPECT_EQ(info.GetLogConfirmed(), first->_progress);

  // The offset of the sent upload, also as the normalized one.
  SyssyncRow* sub = info.GetSubscription("s1");
  // Before any upload there is no sent offset, and the normalized value falls back to the position
  // at which the subscription was created.
  EXPECT_EQ(sub->_logSent, kNoRedoPos);
  EXPECT_EQ(sub->_normalized_logSent, sub->_created);
  ASSERT_TRUE(info.UpdateLogSent(sub, two->_progress));
  EXPECT_EQ(sub->_logSent, two->_progress);
  EXPECT_EQ(sub->_normalized_logSent, two->_progress);
  EXPECT_EQ(sql_.Value("SELECT log_sent FROM SYS.SYSSYNC WHERE subscription_name = 's1'"),
            std::to_string(two->_progress));

  // While updates are off nothing is stored.
  info.SetNoUpdates(true);
  // The call still reports success, so callers go on as usual, but neither the catalog nor the row
  // in memory takes the new value.
  EXPECT_TRUE(info.UpdateProgress(first, 5));
  EXPECT_NE(first->_progress, 5u);
  info.SetNoUpdates(false);

  // Positions that cannot be read keep every log.
  info.GetSyncDB()->Disconnect();
  // Zero lies before every position, so a failed read can never release a log that is still
  // needed.
  EXPECT_EQ(info.GetLogConfirmed(), 0u);
}

TEST_F(Definitions, FeedsTheTableSorter) {
  SyncInfo& info = Load();
  // Sized for two subscriptions. The last argument of FillTableSorter is the index of the one
  // being added, here 0 and 1.
  TableSorter sorter(2, info.GetArticleCnt());
  ASSERT_TRUE(info.FillTableSorter(&sorter, info.GetSubscription("S Two"), 0));
  ASSERT_TRUE(info.FillTableSorter(&sorter, info.GetSubscription("s1"), 1));
  std::vector<std::string> order;
  for (TableSort_Table* table = sorter.GetFirstTable(); table != nullptr;
       table = sorter.GetNextTable()) {
    order.push_back(table->_article->name);
  }
  // The lines table is in both subscriptions but must come out once: two tables from each make
  // three.
  ASSERT_EQ(order.size(), 3u);
  // The lines table refers to parent, so parent has to come first. "two words" has no foreign key,
  // and its place is left open.
  EXPECT_LT(std::find(order.begin(), order.end(), "parent"),
            std::find(order.begin(), order.end(), kLines));
  EXPECT_FALSE(info.FillTableSorter(&sorter, nullptr, 0));

  // A cycle is reported, and the tables still count as sorted.
  sql_.Run("CREATE TABLE DBA.hen (id INT PRIMARY KEY, egg INT NULL)");
  sql_.Run("CREATE TABLE DBA.egg (id INT PRIMARY KEY, hen INT NULL REFERENCES DBA.hen (id))");
  sql_.Run("ALTER TABLE DBA.hen ADD FOREIGN KEY (egg) REFERENCES DBA.egg (id)");
  sql_.Run("CREATE PUBLICATION cycle (TABLE DBA.hen, TABLE DBA.egg)");
  sql_.Run("CREATE SYNCHRONIZATION SUBSCRIPTION TO cycle FOR u2");
  sql_.Run("COMMIT");
  ASSERT_TRUE(info.ReloadSyncInfo());
  uint32_t pid = 0;
  ASSERT_TRUE(info.GetPublicationId("cycle", &pid));
  // Made after the reload, since the article count now includes hen and egg.
  TableSorter cyclic(1, info.GetArticleCnt());
  warnings_.Clear();
  EXPECT_TRUE(info.FillTableSorter(&cyclic, info.GetSubscription(pid, "u2"), 0));
  EXPECT_THAT(warnings_.text(), HasSubstr("(1398)"));
}

TEST_F(Definitions, MakesAndKeepsTheRemoteId) {
  SyncInfo& info = Load();
  // Copied into a string, because the second Load below destroys the SyncInfo that returned it.
  const std::string id = info.GetRemoteId();
  EXPECT_EQ(id.size(), 36u);
  char stored[kRemoteIdSize];
  ASSERT_TRUE(info.GetSyncDB()->GetRemoteID(stored, sizeof stored));
  EXPECT_EQ(id, stored);
  // The id must be the same in three places: in memory, in the database and in the file beside the
  // database that carries its name with the extension rid.
  std::string inFile;
  ASSERT_EQ(extractRid((db_.directory() / "test.rid").c_str(), inFile), RidResult::kOk);
  EXPECT_EQ(inFile, id);

  // A second run keeps the id; the file is written again when it is gone.
  std::filesystem::remove(db_.directory() / "test.rid");
  SyncInfo& again = Load();
  EXPECT_EQ(std::string(again.GetRemoteId()), id);
  ASSERT_EQ(extractRid((db_.directory() / "test.rid").c_str(), inFile), RidResult::kOk);
  EXPECT_EQ(inFile, id);
  EXPECT_TRUE(warnings_.messages().empty()) << warnings_.text();
}

TEST_F(Definitions, HashesStayWithTheCatalogAndFollowItsChanges) {
  SyncInfo& info = Load();
  uint8_t tables[16], subs[16], tablesAgain[16], subsAgain[16];
  info.getTableDefHash(tables);
  info.GetSchemaHash(subs);
  const uint32_t index = info.GetLoadIndex();
  ASSERT_TRUE(info.ReloadSyncInfo());
  // The load index changes with every reload, even when the catalog has not, so it tells loads
  // apart while the hashes tell contents apart.
  EXPECT_NE(info.GetLoadIndex(), index);
  info.getTableDefHash(tablesAgain);
  info.GetSchemaHash(subsAgain);
  EXPECT_EQ(std::memcmp(tables, tablesAgain, 16), 0);
  EXPECT_EQ(std::memcmp(subs, subsAgain, 16), 0);
  EXPECT_FALSE(info.SchemaChangedFromLog());

  // Another subscription changes the subscription set, not the tables.
  sql_.Run("CREATE SYNCHRONIZATION SUBSCRIPTION TO p2 FOR \"u one\"");
  sql_.Run("COMMIT");
  ASSERT_TRUE(info.ReloadSyncInfo());
  EXPECT_EQ(info.GetSubscriptionCnt(), 5u);
  info.getTableDefHash(tablesAgain);
  info.GetSchemaHash(subsAgain);
  EXPECT_EQ(std::memcmp(tables, tablesAgain, 16), 0);
  EXPECT_NE(std::memcmp(subs, subsAgain, 16), 0);

  // A log definition that adds a synchronized column changes the table definitions.
  Article* lines = info.GetSubscription("s1")->_articlePtrs[1];
  a_log_table def;
  // Repeats the article's own columns one for one, so that the first RedefineTable finds nothing
  // to change. Any difference in this copy would make the check for an unchanged schema fail.
  def.tid = lines->_tid;
  for (uint32_t i = 0; i < lines->_columnListCnt; ++i) {
    const Column& col = lines->_columnList[i];
    a_log_column log;
    a_log_value name;
    name.data = col._columnName;
    log.column_name = name;
    log.domain.domain_id = static_cast<a_domain>(col._domainId);
    log.domain.precision = static_cast<uint8_t>(col._width);
    log.domain.scale = static_cast<uint8_t>(col._scale);
    log.maxlength = col._width;
    // The primary key flag of the column travels in the field named where.
    log.where = col.IsPrimary();
    log.nullable = col.IsNullable();
    log.included_in_sync = true;
    def.column_list.push_back(log);
  }
  EXPECT_TRUE(info.RedefineTable(&def));
  EXPECT_FALSE(info.SchemaChangedFromLog());
  a_log_column added;
  a_log_value name;
  // A real column of the table that "pub one" leaves out. It takes the synchronized columns from
  // three to four.
  name.data = "note";
  added.column_name = name;
  added.domain.domain_id = DOMAIN_FIXCHAR;
  added.maxlength = 10;
  added.nullable = true;
  added.included_in_sync = true;
  def.column_list.push_back(added);
  const uint16_t bytes = lines->_byteCnt;
  EXPECT_TRUE(info.RedefineTable(&def));
  EXPECT_TRUE(info.SchemaChangedFromLog());
  // The article is changed in place, so the pointer taken before the call shows the new column.
  EXPECT_EQ(lines->_columnListCnt, 4u);
  // Not strictly greater, because the added bits may fit into the unused rest of the last byte: 33
  // and 40 bits both take 5 bytes.
  EXPECT_GE(lines->_byteCnt, bytes);
  // A reload puts the catalog's definition back.
  ASSERT_TRUE(info.ReloadSyncInfo());
  EXPECT_FALSE(info.SchemaChangedFromLog());
  EXPECT_EQ(info.GetSubscription("s1")->_articlePtrs[1]->_columnListCnt, 3u);

  // A definition logged before the table was published synchronizes none of its columns: the
  // article keeps its own.
  for (a_log_column& log : def.column_list) log.included_in_sync = false;
  EXPECT_TRUE(info.RedefineTable(&def));
  EXPECT_FALSE(info.SchemaChangedFromLog());
  EXPECT_EQ(info.GetSubscription("s1")->_articlePtrs[1]->_columnListCnt, 3u);
}

TEST_F(Definitions, InfersTheSubscriptionMeant) {
  SyncInfo& info = Load();
  struct Case {
    const char* pub;
    const char* user;
    const char* found;  // publication/user, or null
    uint32_t number;
  };
  // One candidate is enough to infer a subscription: p2 alone leads to p2/u2. Two are ambiguous:
  // "pub one" has u one and u2 (1397), and u2 has "pub one" and p2 (1410). Both names may exist
  // without a subscription joining them (1411), and unknown names have numbers of their own (1104,
  // 1409).
  const Case cases[] = {
      {"PUB ONE", "U2", "pub one/u2", 0}, {"p2", "u one", nullptr, 1411},
      {"p2", nullptr, "p2/u2", 0},        {"pub one", nullptr, nullptr, 1397},
      {"nope", nullptr, nullptr, 1104},   {nullptr, "u2", nullptr, 1410},
      {nullptr, "nobody", nullptr, 1409}, {nullptr, nullptr, nullptr, 1408},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pub ? c.pub : "-") + " " + (c.user ? c.user : "-"));
    // The flag decides only where the message goes, not what is found. Each failing case must give
    // exactly one message in the chosen recorder and none in the other.
    for (bool warn : {false, true}) {
      errors_.Clear();
      warnings_.Clear();
      const SyssyncRow* sub = info.InferSubscription(c.pub, c.user, warn);
      if (c.found == nullptr) {
        EXPECT_EQ(sub, nullptr);
        const auto texts = warn ? warnings_.messages() : errors_.messages();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_THAT(texts[0], HasSubstr("(" + std::to_string(c.number) + ")"));
        EXPECT_TRUE((warn ? errors_ : warnings_).messages().empty());
      } else {
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(std::string(sub->_pubName) + "/" + sub->_siteName, c.found);
      }
    }
  }
}

TEST_F(Definitions, LastDownloadTimeFollowsTheTransaction) {
  SyncInfo& info = Load();
  SyssyncRow* s1 = info.GetSubscription("s1");
  // A subscription that has not downloaded yet shows the year 1900. The other times are copies
  // that differ in the year alone, so comparing years is enough.
  const SQLDATETIME loaded = s1->_lastDownloadTime;
  EXPECT_EQ(loaded.year, 1900);
  SQLDATETIME first = loaded;
  first.year = 2020;
  SQLDATETIME second = loaded;
  second.year = 2021;

  // Two changes, then a rollback: back to what is committed.
  ASSERT_TRUE(info.UpdateLastDownloadTime(s1, &first));
  // The second change must not make the first one the value to return to: a rollback has to give
  // 1900, not 2020.
  ASSERT_TRUE(info.UpdateLastDownloadTime(s1, &second));
  EXPECT_EQ(s1->_lastDownloadTime.year, 2021);
  ASSERT_TRUE(info.Rollback());
  EXPECT_EQ(s1->_lastDownloadTime.year, 1900);
  EXPECT_THAT(sql_.Value("SELECT year(last_download_time) FROM SYS.SYSSYNC "
                         "WHERE subscription_name = 's1'"),
              ::testing::AnyOf("NULL", "1900"));

  ASSERT_TRUE(info.UpdateLastDownloadTime(s1, &first));
  ASSERT_TRUE(info.Commit(true));
  ASSERT_TRUE(info.Rollback());
  EXPECT_EQ(s1->_lastDownloadTime.year, 2020);
  EXPECT_EQ(sql_.Value("SELECT year(last_download_time) FROM SYS.SYSSYNC "
                       "WHERE subscription_name = 's1'"),
            "2020");

  // Storing the progress commits, and with it a changed download time.
  ASSERT_TRUE(info.UpdateLastDownloadTime(s1, &second));
  // Stores the progress it already has. Even so the call commits, and the rollback after it finds
  // nothing to undo.
  ASSERT_TRUE(info.UpdateProgress(s1, s1->_progress));
  ASSERT_TRUE(info.Rollback());
  EXPECT_EQ(s1->_lastDownloadTime.year, 2021);
  EXPECT_EQ(sql_.Value("SELECT year(last_download_time) FROM SYS.SYSSYNC "
                       "WHERE subscription_name = 's1'"),
            "2021");

  SQLDATETIME upload = loaded;
  upload.year = 2022;
  ASSERT_TRUE(info.UpdateGenNumAndLUT(s1, 7, &upload));
  EXPECT_EQ(s1->_generationNum, 7);
  EXPECT_EQ(s1->_lastUploadTime.year, 2022);
  EXPECT_THAT(logs_.text(), HasSubstr("(1010)"));
  EXPECT_THAT(logs_.text(), HasSubstr("(1009)"));
}

TEST_F(Definitions, RestartableDownloadState) {
  SyncInfo& info = Load();
  // The state belongs to the user, not to a subscription, so it is read from the user's row, the
  // one without a publication id.
  auto stored = [this](const char* user) {
    return sql_.Value(std::string("SELECT extended_state FROM SYS.SYSSYNC WHERE site_name = '") +
                      user + "' AND publication_id IS NULL");
  };
  std::string path;
  EXPECT_FALSE(info.GetRestartableDnldState("u one", path));

  // Clearing a state without download keys writes nothing.
  EXPECT_TRUE(info.ClearRestartableDnldState("u one"));
  EXPECT_EQ(stored("u one"), "NULL");

  // Only the file name is stored. Reading it back puts the temporary directory in front, so
  // "/some/where" is lost on purpose of the check below.
  ASSERT_TRUE(info.SetRestartableDnldState("U ONE", "/some/where/TVSY1234.dnld"));
  EXPECT_EQ(stored("u one"), "df=TVSY1234.dnld");
  ASSERT_TRUE(info.GetRestartableDnldState("u one", path));
  EXPECT_EQ(path, UTGetTempDirOrDefault() + "/TVSY1234.dnld");
  EXPECT_FALSE(info.GetRestartableDnldState("u2", path));
  EXPECT_TRUE(info.SetRestartableDnldState("nobody", "/x/y"));  // unknown users are ignored

  // A state from the catalog: the other entries stay, the download keys go.
  sql_.Run("CALL qd_sync_sub(NULL, 'u2', 'SET EXTENDED_STATE', 'di=1F;keep=1;df=old.dnld')");
  sql_.Run("COMMIT");
  ASSERT_TRUE(info.ReloadSyncInfo());
  ASSERT_TRUE(info.GetRestartableDnldState("u2", path));
  ASSERT_TRUE(info.ClearRestartableDnldState("u2"));
  EXPECT_EQ(stored("u2"), "keep=1");
  EXPECT_STREQ(info.getUser("u2")->_extendedState, "keep=1");
  EXPECT_FALSE(info.GetRestartableDnldState("u2", path));

  // A stored name that leads out of the temporary directory names no file.
  for (const char* state : {"df=../escape", "df=/etc/passwd", "df=a/b", "df=.."}) {
    SCOPED_TRACE(state);
    sql_.Run(std::string("CALL qd_sync_sub(NULL, 'u2', 'SET EXTENDED_STATE', '") + state + "')");
    sql_.Run("COMMIT");
    ASSERT_TRUE(info.ReloadSyncInfo());
    EXPECT_FALSE(info.GetRestartableDnldState("u2", path));
    // The output is emptied when a name is refused, so a caller that overlooks the result does not
    // go on with an earlier path.
    EXPECT_EQ(path, "");
  }
}

TEST_F(Definitions, ProtocolBitsStayInMemoryWhenTheyCannotBeStored) {
  SyncInfo& info = Load();
  info.SetProtocolBits("u2", 0x15);
  EXPECT_EQ(info.GetProtocolBits("U2"), 0x15u);
  // The catalog holds the bits as a decimal number: 0x15 is 16 + 5 = 21.
  EXPECT_EQ(sql_.Value("SELECT server_protocol FROM SYS.SYSSYNC WHERE site_name = 'u2' "
                       "AND publication_id IS NULL"),
            "21");
  EXPECT_TRUE(warnings_.messages().empty());

  // Without a reload the SyncInfo still knows u2, so the next update finds its user in memory but
  // no row to store to. That costs one warning, and the new bits still apply.
  sql_.Run("DROP SYNCHRONIZATION USER u2");
  sql_.Run("COMMIT");
  info.SetProtocolBits("u2", 0x33);
  EXPECT_EQ(info.GetProtocolBits("u2"), 0x33u);
  ASSERT_EQ(warnings_.messages().size(), 1u) << warnings_.text();
  EXPECT_THAT(warnings_.messages()[0], HasSubstr("(1444)"));
  EXPECT_EQ(info.GetProtocolBits("nobody"), 0u);
}

TEST_F(Definitions, AFailedLoadLeavesNothingLoaded) {
  SyncInfo& info = Load();
  ASSERT_GT(info.GetSubscriptionCnt(), 0u);
  info_ = std::make_unique<SyncInfo>(&engine_, nullptr);
  const std::string wrong = "DBF=" + db_.path() + ";UID=DBA;PWD=wrong";
  // Succeeds even with a wrong password: the connection is tried, and fails, in LoadSyncInfo.
  ASSERT_TRUE(info_->Initialize(wrong.c_str()));
  EXPECT_FALSE(info_->LoadSyncInfo(false));
  EXPECT_EQ(info_->GetError(), SYNCINFO_NO_CONNECTION);
  EXPECT_EQ(info_->GetErrorAsExitCode(), 1);
  EXPECT_FALSE(info_->IsLoaded());
  // The lookups must still work on an empty set and answer with zero or null instead of touching
  // rows that were never read.
  EXPECT_EQ(info_->GetSubscriptionCnt(), 0u);
  EXPECT_EQ(info_->GetArticle(1), nullptr);
  EXPECT_EQ(info_->InferSubscription(nullptr, nullptr, true), nullptr);
  EXPECT_THAT(warnings_.text(), HasSubstr("(1407)"));
}

TEST_F(Definitions, RunningOutOfMemoryFailsTheLoadCleanly) {
  SyncInfo& info = Load();
  uint8_t loaded[16];
  info.getTableDefHash(loaded);
  bool fired = true;
  long nth = 1;
  // Lets the first allocation of a reload fail, then the second, and so on, until a reload needs
  // fewer than nth allocations and the fault no longer fires.
  for (; fired && nth < 5000; ++nth) {
    SCOPED_TRACE(nth);
    bool reloaded = false;
    {
      // The fault lives in this block alone, so the checks and the clean reload below allocate
      // normally. fired has to be read before it is gone.
      admintool::test::AllocationFault fault(nth);
      reloaded = info.ReloadSyncInfo();
      fired = fault.fired();
    }
    // A reload may survive a failed allocation, so success is accepted. A failure must leave
    // nothing half loaded and must set an error.
    if (!reloaded) {
      EXPECT_FALSE(info.IsLoaded());
      EXPECT_EQ(info.GetSubscriptionCnt(), 0u);
      EXPECT_NE(info.GetErrorAsExitCode(), 0);
    }
    // After every failure the same object has to load again completely, with the same table hash
    // as at the start.
    ASSERT_TRUE(info.ReloadSyncInfo()) << errors_.text();
    uint8_t again[16];
    info.getTableDefHash(again);
    ASSERT_EQ(std::memcmp(loaded, again, 16), 0);
  }
  // Shows that the loop ended because a whole reload went through, not because it reached its
  // limit of 5000.
  EXPECT_FALSE(fired);
  EXPECT_GT(nth, 20);  // the sweep went past the reads of every kind of definition
}

TEST_F(Definitions, RemoteIdFileNeverReplacesTheDatabase) {
  struct Case {
    const char* file;
    const char* rid;  // null: none is written
  };
  // The id file takes the database name with its last extension replaced, or added if there is
  // none: "my.test.db" gives "my.test.rid". For "data.rid" that would be the database itself, so
  // no file is written and a warning appears instead.
  const Case cases[] = {
      {"data.rid", nullptr},
      {"my.test.db", "my.test.rid"},
      {"nodot", "nodot.rid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = db_.directory() / c.file;
    // Databases are created through the utility database. The client is a temporary, so it is gone
    // before the new database is opened.
    SqlClient("DBN=utility_db;UID=DBA;PWD=utility;START=ruvez16 -su utility")
        .Run("create database '" + path + "' dba password 'secret'");
    const auto size = std::filesystem::file_size(path);
    warnings_.Clear();
    info_ = std::make_unique<SyncInfo>(&engine_, nullptr);
    ASSERT_TRUE(info_->Initialize(("DBF=" + path + ";UID=DBA;PWD=secret").c_str()));
    ASSERT_TRUE(info_->LoadSyncInfo(false)) << errors_.text();
    if (c.rid == nullptr) {
      ASSERT_EQ(warnings_.messages().size(), 1u);
      EXPECT_THAT(warnings_.messages()[0], HasSubstr("(1156)"));
      // The database may grow while the remote id is stored in it, but a short id file written
      // over it would make it smaller.
      EXPECT_GE(std::filesystem::file_size(path), size);  // still the database
    } else {
      std::string id;
      EXPECT_EQ(extractRid((db_.directory() / c.rid).c_str(), id), RidResult::kOk);
      EXPECT_EQ(id, info_->GetRemoteId());
    }
    // Lets go of this database before the next one is created.
    info_.reset();
  }
}

}  // namespace
}  // namespace admintool::sync
