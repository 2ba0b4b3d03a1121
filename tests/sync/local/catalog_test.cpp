// The catalog reads of SyncDB on a database with publications, owners and names that need quotes.
#include <algorithm>
#include <map>
#include <vector>

#include "sync/local/definitions/sync_info.h"
#include "sync/local/local_db.h"
#include "sync/local/table_order.h"

namespace admintool::sync::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;
using testing::StartsWith;

// Creates a small catalog in SQL and checks what SyncDB reads back from it. The definitions run in
// this order on the admin connection, since later ones name tables, publications and users made by
// earlier ones, and they are committed before db connects. The lists are read in one pattern:
// open, fetch until done is set, close. Texts of subscription rows go into a block owned by the
// caller, which a lengths query sizes beforehand. The tests compare rows, order, counts and
// messages, and a second fixture repeats the main reads on an empty catalog.
constexpr const char* kDefinitions[] = {
    R"(create table "my ""t"""(k int primary key, v varchar(10), w int null))",
    "create table child(k int primary key, p int null, q int null,"
    " constraint \"to my t\" foreign key (p) references \"my \"\"t\"\"\"(k))",
    "create table outside(k int primary key, c int null references child(k))",
    "create procedure up_ins() result(k int, v varchar(10), w int) begin select 1, 'a', 2; end",
    R"(create publication "pub one" (table "my ""t""" (k, v) where v <> 'x', table child))",
    R"(create publication with scripted upload sp (table "my ""t""" using)"
    " (procedure up_ins for upload insert, procedure DBA.up_ins for upload delete))",
    "create publication for download only dp (table child)",
    "create publication np (table outside)",
    R"(create synchronization user "u 1" type tcpip address 'host=localhost;port=2439')"
    " option sv='x', ce=y",
    "create synchronization user u2",
    R"(create synchronization subscription to "pub one" type http address 'host=pub')",
    R"(create synchronization subscription "sub 1" to "pub one" for "u 1" type https)"
    " address 'host=s1' option k=v script version 'v1'",
    "create synchronization subscription to sp for u2 script version 'v1'",
    "create synchronization subscription \"sub 3\" to dp for \"u 1\"",
    "create synchronization subscription \"sub 4\" to dp for u2 script version 'V1'",
};

class Catalog : public LocalDb {
 protected:
  void SetUp() override {
    LocalDb::SetUp();
    for (const char* statement : kDefinitions) admin->Run(statement);
    // The definitions come from another connection, so they are committed before db starts to
    // read.
    admin->Run("commit");
    ASSERT_TRUE(db.Connect()) << errors.text();
    // Two extended states are set, df=x for the user alone and di=1 for that user's subscription.
    // Rows 1 and 3 must show them apart.
    ASSERT_TRUE(db.SetUserExtendedState("u 1", "df=x"));
    Run(R"(CALL qd_sync_sub( )" + PublicationId("pub one") +
        R"(, 'u 1', 'SET EXTENDED_STATE', 'di=1' ))");
    ASSERT_TRUE(db.Commit());
  }

  // Returns the id as text, ready for SQL and for map keys. The name goes straight between single
  // quotes, so it must not contain one.
  std::string PublicationId(const std::string& name) {
    return Value("select publication_id from SYS.SYSPUBLICATION where publication_name = '" + name +
                 "'");
  }
  uint32_t TableId(const std::string& name) {
    return static_cast<uint32_t>(
        std::stoul(Value("select table_id from SYS.SYSTAB where table_name = '" + name + "'")));
  }

  // Every subscription row, read into a string block of the size that GetSysSyncLenInfo gives.
  std::vector<SyssyncRow> ReadRows(std::vector<char>& block) {
    EXPECT_TRUE(db.GetSysSyncLenInfo(&lengths));
    // The filler is not zero, so a text stored without its terminator would run on into it and not
    // look correct by accident.
    block.assign(lengths.totalStringLen, '\xAA');
    std::vector<SyssyncRow> rows;
    EXPECT_TRUE(db.OpenSyssyncRows());
    // NextSyssyncRow moves this pointer forward as it stores texts. The rows returned here point
    // into the block, so the caller must keep it alive and unchanged while using them.
    char* next = block.data();
    for (bool done = false;;) {
      SyssyncRow row;
      bool null_pub = false;
      if (!db.NextSyssyncRow(&row, &next, block.data() + block.size(), &null_pub, &done)) {
        // A failed read would not set done, so the loop has to be left here; the close below still
        // runs.
        ADD_FAILURE() << errors.text();
        break;
      }
      // The end is reported by a successful call with done set. That call brings no row, so the
      // check must come before the row is stored.
      if (done) break;
      // A row without a publication is flagged and has publication id 0; the two signs must agree.
      EXPECT_EQ(null_pub, row._pid == 0);
      rows.push_back(std::move(row));
    }
    EXPECT_TRUE(db.CloseSyssyncRows());
    EXPECT_EQ(rows.size(), lengths.rowCnt);
    return rows;
  }

  SyssyncLenInfo lengths;
};

// Keeps a missing text apart from an empty one in the comparisons.
std::string Text(const char* text) { return text != nullptr ? text : "(none)"; }

// A subscription with an address, a type, an option and an extended state has seven texts, and
// its row still fits the block that the lengths query sizes.
TEST_F(Catalog, SubscriptionRowsComeInOrderAndFitTheirBlock) {
  std::vector<char> block;
  const std::vector<SyssyncRow> rows = ReadRows(block);
  std::vector<std::string> seen;
  for (const SyssyncRow& row : rows) {
    seen.push_back(Text(row._pubName) + "/" + Text(row._siteName) + "/" + Text(row._subName));
  }
  // The row of the publication itself comes first, then one per user, then the four subscriptions,
  // seven in all. Texts that do not apply to a row are null.
  EXPECT_THAT(seen,
              ElementsAre("pub one/(none)/(none)", "(none)/u 1/(none)", "(none)/u2/(none)",
                          "pub one/u 1/sub 1", "sp/u2/(none)", "dp/u 1/sub 3", "dp/u2/sub 4"));
  ASSERT_EQ(rows.size(), 7U);

  // The room counts seven terminators for every row, whatever the other rows leave free.
  size_t text_bytes = 0;
  for (const SyssyncRow& row : rows) {
    for (const char* text : {row._siteName, row._option, row._serverConnect, row._serverConnType,
                             row._extendedState, row._subName, row._pubName}) {
      if (text != nullptr) text_bytes += std::strlen(text);
    }
  }
  // Null texts count for a terminator too: seven rows need 49 bytes on top of the characters.
  EXPECT_EQ(lengths.totalStringLen, text_bytes + 7 * rows.size());

  const SyssyncRow& sub = rows[3];
  for (const char* text : {sub._siteName, sub._option, sub._serverConnect, sub._serverConnType,
                           sub._extendedState, sub._subName, sub._pubName}) {
    ASSERT_NE(text, nullptr);
    EXPECT_GE(text, block.data());
    // The address tested is that of the terminator, which must itself lie inside the block; hence
    // "less than" the end.
    EXPECT_LT(text + std::strlen(text), block.data() + block.size());
  }
  EXPECT_STREQ(sub._option, "k=v");
  EXPECT_STREQ(sub._serverConnect, "host=s1");
  EXPECT_STREQ(sub._extendedState, "di=1");
  EXPECT_EQ(sub._syncType, ST_LOGSCAN);
  EXPECT_EQ(sub._lastDownloadTime.year, 1900);  // never downloaded
  EXPECT_EQ(sub._lastDownloadTime.month, 0);
  EXPECT_EQ(sub._logSent, kNoRedoPos);
  // Nothing has been sent yet, so the normalized position falls back to the creation position. The
  // next check shows that this is a real position and not the "none" value again.
  EXPECT_EQ(sub._normalized_logSent, sub._created);
  EXPECT_NE(sub._created, kNoRedoPos);
  EXPECT_EQ(rows[1]._pid, 0U);
  EXPECT_STREQ(rows[1]._extendedState, "df=x");
  EXPECT_STREQ(rows[0]._serverConnect, "host=pub");
  EXPECT_EQ(rows[0]._syncType, ST_LOGSCAN);
  // The sync type follows from the kind of publication: scripted upload here, download only for
  // dp, log scan for a plain one.
  EXPECT_EQ(rows[4]._syncType, ST_SCRIPTED_UPLD);
  EXPECT_EQ(rows[5]._syncType, ST_DNLD_ONLY);
  EXPECT_THAT(errors.messages(), IsEmpty());
}

TEST_F(Catalog, ARowThatDoesNotFitIsRefused) {
  ASSERT_TRUE(db.OpenSyssyncRows());
  // Four bytes cannot hold even the first row's texts, so the read has to stop at the first row.
  char block[4];
  char* next = block;
  SyssyncRow row;
  bool null_pub = false;
  bool done = false;
  EXPECT_FALSE(db.NextSyssyncRow(&row, &next, block + sizeof block, &null_pub, &done));
  // The write position stays where it was when a row is refused.
  EXPECT_EQ(next, block);
  // The caller adds that the load failed; said here as well, it would stand twice.
  EXPECT_THAT(errors.messages(),
              ElementsAre("(1406) The synchronization definitions changed while they were being "
                          "read."));
  EXPECT_TRUE(db.CloseSyssyncRows());
}

TEST_F(Catalog, TheWorkingTablesHoldTheSynchronizedScope) {
  ASSERT_TRUE(db.FillSchemaTempTables()) << errors.text();
  EXPECT_EQ(Value("select count(*) from dbsync_pubs"), "3");  // np has no subscription
  // The tables are the one with the quoted name and child. The table outside appears only in np,
  // which nobody subscribes to.
  EXPECT_EQ(Value("select count(*) from dbsync_tables"), "2");

  uint32_t tables = 0, pairs = 0;
  ASSERT_TRUE(db.OpenTableList(&tables, &pairs));
  EXPECT_EQ(tables, 2U);
  EXPECT_EQ(pairs, 4U);  // my "t" twice, child twice
  std::vector<std::string> names;
  uint32_t previous = 0;
  for (bool done = false;;) {
    uint32_t tid = 0;
    std::string name, owner;
    ASSERT_TRUE(db.NextTable(&tid, &name, &owner, &done));
    if (done) break;
    // Both tables belong to two publications, but ids that strictly increase prove that each is
    // listed once.
    EXPECT_GT(tid, previous);
    previous = tid;
    names.push_back(owner + "." + name);
  }
  ASSERT_TRUE(db.CloseTableList());
  EXPECT_THAT(names, ElementsAre("DBA.my \"t\"", "DBA.child"));

  // "pub one" names two columns of my "t" and none of child; sp and dp take every column.
  uint32_t columns = 0, name_room = 0;
  ASSERT_TRUE(db.OpenColList(&columns, &name_room));
  std::map<std::string, std::vector<std::string>> by_pair;
  size_t room = 0;
  uint32_t read = 0;
  for (bool done = false;;) {
    ColumnDefn col;
    ASSERT_TRUE(db.NextColumn(&col, &done));
    if (done) break;
    ++read;
    // Adds one byte per name for a terminator. The pairs have 2, 3, 3 and 3 columns, and each name
    // is one letter long, so 11 columns need 22 bytes.
    room += col.colName.size() + 1;
    // Groups the columns by publication and table, because the same table can have different
    // columns in each. A star marks a key column and a question mark a nullable one.
    by_pair[std::to_string(col.pubId) + "/" + std::to_string(col.tableId)].push_back(
        col.colName + (col.pkey ? "*" : "") + (col.nullable ? "?" : ""));
  }
  ASSERT_TRUE(db.CloseColList());
  EXPECT_EQ(read, columns);
  EXPECT_EQ(room, name_room);
  const std::string pub_one = PublicationId("pub one");
  const std::string sp = PublicationId("sp");
  EXPECT_THAT(by_pair[pub_one + "/" + std::to_string(TableId("my \"t\""))],
              ElementsAre("k*", "v?"));
  EXPECT_THAT(by_pair[pub_one + "/" + std::to_string(TableId("child"))],
              ElementsAre("k*", "p?", "q?"));
  EXPECT_THAT(by_pair[sp + "/" + std::to_string(TableId("my \"t\""))],
              ElementsAre("k*", "v?", "w?"));

  uint32_t keys = 0, key_columns = 0;
  ASSERT_TRUE(db.OpenFKeyList(&keys, &key_columns));
  // Two foreign keys exist in the database, but the one from outside is left out because that
  // table is not synchronized.
  EXPECT_EQ(keys, 1U);
  FKeyRow key;
  bool done = false;
  ASSERT_TRUE(db.NextFKey(&key, &done));
  EXPECT_FALSE(done);
  EXPECT_EQ(key.fktid, TableId("child"));
  EXPECT_EQ(key.pktid, TableId("my \"t\""));
  EXPECT_EQ(key.role, "to my t");
  ASSERT_TRUE(db.NextFKey(&key, &done));
  EXPECT_TRUE(done);
  ASSERT_TRUE(db.CloseFKeyList());

  uint32_t scripts = 0;
  ASSERT_TRUE(db.OpenScriptList(&scripts));
  EXPECT_EQ(scripts, 2U);
  std::vector<std::string> procedures;
  // The flag is still true from the foreign key list and has to be reset before it can end this
  // loop.
  for (done = false;;) {
    Script script;
    ASSERT_TRUE(db.NextScript(&script, &done));
    if (done) break;
    EXPECT_EQ(std::to_string(script._pub_id), sp);
    EXPECT_EQ(script._table_id, TableId("my \"t\""));
    procedures.push_back(std::to_string(script._type) + " " + script._owner + "." + script._name);
  }
  ASSERT_TRUE(db.CloseScriptList());
  // One procedure serves two events of the same table, so it appears twice: 0 for upload insert
  // and 1 for upload delete.
  EXPECT_THAT(procedures, ElementsAre("0 DBA.up_ins", "1 DBA.up_ins"));
  EXPECT_THAT(errors.messages(), IsEmpty());
}

TEST_F(Catalog, ScriptVersionsMatchOnlyWhenEqualOrBothUnset) {
  std::vector<char> block;
  const std::vector<SyssyncRow> rows = ReadRows(block);
  ASSERT_EQ(rows.size(), 7U);
  const SyssyncRow* sub1 = &rows[3];  // v1
  const SyssyncRow* sp = &rows[4];    // v1, no name
  const SyssyncRow* sub3 = &rows[5];  // none
  const SyssyncRow* sub4 = &rows[6];  // V1
  const SyssyncRow* pub = &rows[0];   // none

  std::optional<std::string> version;
  ASSERT_TRUE(db.GetScriptVersion(sub1->_syncId, &version));
  EXPECT_EQ(version, "v1");
  ASSERT_TRUE(db.GetScriptVersion(sub3->_syncId, &version));
  EXPECT_EQ(version, std::nullopt);

  struct Case {
    std::vector<const SyssyncRow*> upload;
    bool consistent;
  };
  // A set version never matches an unset one, and v1 differs from V1, so case counts. The last
  // case passes 200 entries, to show that a long list with repeats is accepted.
  const std::vector<Case> cases = {
      {{sub1}, true},
      {{sub1, sp}, true},
      {{sub3, pub}, true},
      {{sub1, sub3}, false},
      {{sub1, sub4}, false},
      {{sp, sub1, sub4, sub3}, false},
      {std::vector<const SyssyncRow*>(200, sub1), true},
  };
  for (const Case& c : cases) {
    // Starts as true so that the call has to clear it. Differing versions give false as the result
    // but are no failure of the check itself.
    bool err = true;
    EXPECT_EQ(db.IsScriptVerConsistent(c.upload, &err), c.consistent) << c.upload.size();
    EXPECT_FALSE(err);
  }
  // The three inconsistent cases leave one message each and the consistent ones none. In the last
  // of them the first subscription, sp, has no name, so only the start of the text is compared.
  EXPECT_THAT(errors.messages(),
              ElementsAre("(1199) The subscriptions sub 1 and sub 3 use different script "
                          "versions and cannot be synchronized together.",
                          StartsWith("(1199) The subscriptions sub 1 and sub 4 "),
                          StartsWith("(1199) The subscriptions ")));
}

TEST_F(Catalog, TruncationPositionsAreTheLowestConfirmedOnes) {
  a_redo_pos pos = 0;
  ASSERT_TRUE(db.GetMinConfirmSent(&pos));
  // With no position to take a minimum of, the call succeeds and gives the "none" value.
  EXPECT_EQ(pos, kNoRedoPos);  // no message-based replication

  const auto pub_one = static_cast<uint32_t>(std::stoul(PublicationId("pub one")));
  const auto dp = static_cast<uint32_t>(std::stoul(PublicationId("dp")));
  ASSERT_TRUE(db.UpdateProgress(pub_one, "u 1", 100)) << errors.text();
  // This position is lower than the 100 above. If download-only subscriptions counted, the result
  // below would be 10.
  ASSERT_TRUE(db.UpdateProgress(dp, "u 1", 10));  // download only: no log scan
  ASSERT_TRUE(db.GetTruncationPos(&pos));
  EXPECT_EQ(pos, 100U);
  EXPECT_EQ(admin->Value("select progress from SYS.SYSSYNC where subscription_name = 'sub 1'"),
            "100");  // committed
}

// Sees what the database adds to a table sorter.
class SorterProbe final : public TableSortBase {
 public:
  SorterProbe() : TableSortBase(1, 8) {}
  // Sorting is left out, since the probe is read for what was added to it and not for the
  // resulting order.
  int Sort(TableSortContext&) override { return SORT_OK; }
  std::map<TableSort_TableId, std::vector<TableSort_TableId>> Tables() const {
    std::map<TableSort_TableId, std::vector<TableSort_TableId>> tables;
    for (const auto& table : _nonsync_table_list) {
      // Looking the table up creates its entry, so a table without foreign keys still shows, with
      // an empty list.
      auto& keys = tables[table->id()];
      for (const TableSort_ForeignKey& key : table->_fk_list) keys.push_back(key._pk_table_id);
    }
    return tables;
  }
};

TEST_F(Catalog, TheTableOrderReadsEveryUserTableAndNames) {
  SorterProbe sorter;
  ASSERT_TRUE(db.AddNonPubTables(sorter)) << errors.text();
  // Unlike the working tables, the sorter also gets outside, which no subscription covers, along
  // with its foreign key to child.
  EXPECT_THAT(sorter.Tables(),
              ElementsAre(Pair(TableId("my \"t\""), IsEmpty()),
                          Pair(TableId("child"), ElementsAre(TableId("my \"t\""))),
                          Pair(TableId("outside"), ElementsAre(TableId("child")))));

  std::string owner, table;
  ASSERT_TRUE(db.GetTableName(TableId("my \"t\""), owner, table));
  EXPECT_EQ(owner + "." + table, "DBA.my \"t\"");
  // An unknown id gives false without recording a message, as the last check confirms.
  EXPECT_FALSE(db.GetTableName(999999, owner, table));
  EXPECT_THAT(errors.messages(), IsEmpty());
}

// ---- An empty catalog ----

class EmptyCatalog : public LocalDb {
 protected:
  // Connects without creating any definitions.
  void SetUp() override {
    LocalDb::SetUp();
    ASSERT_TRUE(db.Connect()) << errors.text();
  }
};

TEST_F(EmptyCatalog, GivesNoRowsAndNoPositions) {
  SyssyncLenInfo lengths;
  // The values are set to 7 first, so the zeros below must have been written by the call.
  lengths.rowCnt = lengths.totalStringLen = lengths.maxSiteNameLen = 7;
  ASSERT_TRUE(db.GetSysSyncLenInfo(&lengths));
  EXPECT_EQ(lengths.rowCnt, 0U);
  EXPECT_EQ(lengths.totalStringLen, 0U);
  EXPECT_EQ(lengths.maxSiteNameLen, 0U);
  ASSERT_TRUE(db.FillSchemaTempTables());
  ASSERT_TRUE(db.OpenSyssyncRows());
  SyssyncRow row;
  char* block = nullptr;
  bool null_pub = false, done = false;
  // No room is needed when there are no rows, so a null block with a null end is accepted and the
  // first fetch already reports the end.
  ASSERT_TRUE(db.NextSyssyncRow(&row, &block, nullptr, &null_pub, &done));
  EXPECT_TRUE(done);
  ASSERT_TRUE(db.CloseSyssyncRows());
  // The counts start at 1 so that opening the empty list must set both; a sum of 0 then covers the
  // two together.
  uint32_t tables = 1, pairs = 1;
  ASSERT_TRUE(db.OpenTableList(&tables, &pairs));
  EXPECT_EQ(tables + pairs, 0U);
  uint32_t tid = 0;
  std::string name, owner;
  ASSERT_TRUE(db.NextTable(&tid, &name, &owner, &done));
  EXPECT_TRUE(done);
  ASSERT_TRUE(db.CloseTableList());
  uint32_t columns = 1, room = 1;
  ASSERT_TRUE(db.OpenColList(&columns, &room));
  // No columns also means no room for names.
  EXPECT_EQ(columns + room, 0U);
  ASSERT_TRUE(db.CloseColList());
  a_redo_pos pos = 0;
  // Without subscriptions there is no confirmed position, and the call still succeeds with the
  // "none" value.
  ASSERT_TRUE(db.GetTruncationPos(&pos));
  EXPECT_EQ(pos, kNoRedoPos);
  EXPECT_THAT(errors.messages(), IsEmpty());
}

}  // namespace
}  // namespace admintool::sync::test
