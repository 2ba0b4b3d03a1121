// The parts of the synchronization definitions that need no database: article sets, the
// table-definition hash, redefinition from the log, character-length semantics and conflict
// retries.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/started_library.h"
#include "sync/local/definitions/sync_info.h"
#include "sync/report/sync_error.h"
#include "sync/rows/packed_row.h"

namespace admintool::sync {
namespace {

// Stands in for the running program, so that SyncInfo and the articles can be tested without a
// database. SyncInfo asks it for verbosity, the error object and the locking state. The two fields
// are public so that a test can change an answer between calls, as the conflict retry test does
// with locking.
class FakeEngine final : public DbsyncMainBase {
 public:
  VerbosityInfo* GetVerbosity() override { return &verbosity; }
  SyncError* GetErrorObj() override { return SyncError::GetSyncError(); }
  bool TableLockingInForce() const override { return locking; }

  VerbosityInfo verbosity;
  bool locking = false;
};

TEST(BitVector, SetsOfArticles) {
  BitVector a;
  // At 32 bits an element, 70 members need three elements. Bit 69 is the last member, while bit 70
  // has room in the third element and must still count as outside.
  ASSERT_TRUE(a.Initialize(70));
  // One block serves two sets, b in the first half and c in the second. It starts with all bits
  // on, so that the empty sets below prove the clearing, and it is declared before both sets so
  // that it outlives them.
  std::vector<uint32_t> block(2 * BitVector::ElemsFor(70), ~0u);
  BitVector b;
  BitVector c;
  b.Initialize(70, block.data());  // shared elements start cleared
  c.Initialize(70, block.data() + BitVector::ElemsFor(70));
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_TRUE(c.IsEmpty());

  a.SetBit(0);
  a.SetBit(69);
  a.SetBit(70);  // outside the set: ignored
  b.SetBit(33);
  c.SetBit(69);
  EXPECT_TRUE(a.IsBitSet(69));
  EXPECT_FALSE(a.IsBitSet(70));
  EXPECT_FALSE(a.IsOverlap(b));
  EXPECT_TRUE(a.IsOverlap(c));

  BitVector sum(b);  // a copy owns its elements
  // The OR changes sum alone, and clearing b later leaves sum as it was, so the copy does not
  // share b's part of the block.
  sum.BitwiseOR(a);
  EXPECT_TRUE(sum.IsBitSet(0) && sum.IsBitSet(33) && sum.IsBitSet(69));
  EXPECT_FALSE(b.IsBitSet(0));
  b.SetZero();
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_TRUE(sum.IsBitSet(33));
  // The count is the size of the set, not the number of members in it: three bits are on here.
  EXPECT_EQ(sum.GetBitCnt(), 70u);

  // A smaller set takes only the members it can hold.
  BitVector small;
  ASSERT_TRUE(small.Initialize(5));
  // The set a holds 0 and 69. Bit 0 fits into five members and 69 is dropped, so there is no
  // overlap with c, which holds just 69.
  small.BitwiseOR(a);
  EXPECT_TRUE(small.IsBitSet(0));
  EXPECT_FALSE(small.IsOverlap(c));
}

// The article only feeds its definition into a running MD5 state; starting and finishing the
// digest is left to the caller.
Md5Digest HashOf(const Article& article) {
  md5_state_t state;
  md5_init(&state);
  article.hash(&state);
  Md5Digest digest;
  md5_finish(&state, digest.data());
  return digest;
}

// A small table with an integer key, a character column and a decimal one, so that each kind of
// width and scale can be varied. The article points into columns and does not own them, so both
// must live equally long.
struct TableFixture {
  TableFixture() {
    article._tid = 7;
    article.SetNames("DBA", "orders");
    columns = {
        Column{._columnName = "id", ._domainId = DOMAIN_S_LONG, ._width = 4, ._primary = 1},
        Column{._columnName = "note", ._domainId = DOMAIN_VARCHAR, ._width = 20},
        Column{._columnName = "price", ._domainId = DOMAIN_NUMERIC, ._width = 10, ._scale = 2},
    };
    // Taken after the vector is filled; adding a column later could move the elements and leave
    // this pointer behind.
    article._columnList = columns.data();
    article._columnListCnt = static_cast<uint32_t>(columns.size());
  }
  Article article;
  std::vector<Column> columns;
};

TEST(ArticleNames, AreNeverCut) {
  Article article;
  const std::string longest(kSyncNameLen, 'n');
  ASSERT_TRUE(article.SetNames(longest, "t"));
  EXPECT_EQ(article.owner, longest);
  EXPECT_STREQ(article._tableOwner, longest.c_str());
  // One character over the limit is refused as a whole: the earlier table name stays in both the
  // character array and the string.
  EXPECT_FALSE(article.SetNames("o", longest + "n"));
  EXPECT_STREQ(article._tableName, "t");
  EXPECT_EQ(article.name, "t");
}

TEST(TableDefinitionHash, FollowsWhatPackingDependsOn) {
  // The temporary fixture lives until the end of this statement, so its columns are still there
  // while the hash is computed.
  const Md5Digest base = HashOf(TableFixture().article);
  struct Case {
    const char* change;
    void (*apply)(TableFixture&);
    bool changes_hash;
  };
  // Each case changes one property of a fresh table. An integer's size follows from its domain, so
  // a different width or scale leaves its hash alone, whereas those of character and decimal
  // columns count.
  const Case cases[] = {
      {"nullable", [](TableFixture& t) { t.columns[1]._nullable = 1; }, true},
      {"char width", [](TableFixture& t) { t.columns[1]._width = 21; }, true},
      {"table name", [](TableFixture& t) { t.article.SetNames("DBA", "orders2"); }, true},
      {"owner", [](TableFixture& t) { t.article.SetNames("other", "orders"); }, true},
      {"decimal scale", [](TableFixture& t) { t.columns[2]._scale = 3; }, true},
      {"character semantics",
       [](TableFixture& t) {
         t.columns[1]._charLenSemantics = 1;
         t.columns[1]._charWidth = 20;
       },
       true},
      {"integer scale", [](TableFixture& t) { t.columns[0]._scale = 5; }, false},
      {"integer width", [](TableFixture& t) { t.columns[0]._width = 8; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    TableFixture table;
    c.apply(table);
    EXPECT_EQ(HashOf(table.article) != base, c.changes_hash);
  }
}

// Builds a column as the log describes it, with where carrying the key flag. A decimal column
// needs its precision and scale set afterwards, since this function takes just a maximum length.
a_log_column LogColumn(const char* name, a_domain domain, uint32_t maxlength, bool key = false,
                       bool nullable = false, bool sync = true) {
  a_log_column col;
  a_log_value value;
  value.data = name;
  col.column_name = value;
  col.domain.domain_id = domain;
  col.maxlength = maxlength;
  col.where = key;
  col.nullable = nullable;
  col.included_in_sync = sync;
  return col;
}

// Gives each test a fresh engine, SyncInfo and table. The engine is declared before info_, which
// receives its address.
class WithoutDatabase : public admintool::test::LibraryTest {
 protected:
  // The log's definition of the fixture's table as it stands.
  static a_log_table SameTable() {
    // The same definition is written differently on purpose: names differ in case from the
    // fixture's, and an extra column is not synchronized. Neither may count as a change.
    a_log_table table;
    table.tid = 7;
    table.column_list.push_back(LogColumn("ID", DOMAIN_S_LONG, 4, true));
    table.column_list.push_back(LogColumn("unsynced", DOMAIN_S_LONG, 4, false, true, false));
    table.column_list.push_back(LogColumn("Note", DOMAIN_VARCHAR, 20));
    // The decimal column has a maximum length of 0; its size is in precision and scale, which must
    // match the fixture's width 10 and scale 2.
    a_log_column price = LogColumn("price", DOMAIN_NUMERIC, 0);
    price.domain.precision = 10;
    price.domain.scale = 2;
    table.column_list.push_back(price);
    return table;
  }

  FakeEngine engine_;
  SyncInfo info_{&engine_, nullptr};
  TableFixture table_;
};

TEST_F(WithoutDatabase, KeepsATableWhoseDefinitionIsTheSame) {
  const a_log_table same = SameTable();
  uint32_t synced = 0;
  EXPECT_TRUE(table_.article.IsTableDefTheSame(&info_, &same, &synced));
  // The log has four columns, and the one that is not synchronized is left out of the count.
  EXPECT_EQ(synced, 3u);
  // False means that nothing had to be rebuilt, not that something failed; the article still uses
  // the caller's columns.
  EXPECT_FALSE(table_.article.RedefineTable(&info_, &same));
  EXPECT_EQ(table_.article._columnList, table_.columns.data());
}

TEST_F(WithoutDatabase, RebuildsTheColumnsFromTheLog) {
  a_log_table wider = SameTable();
  wider.column_list.push_back(LogColumn("added", DOMAIN_LONGVARCHAR, 0, false, true));
  const uint16_t bitsBefore = table_.article._byteCnt;
  // Set beforehand to show that a rebuild withdraws it, as an order found for the old definition
  // need not hold for the new one.
  table_.article._uploadOrderSet = true;
  ASSERT_TRUE(table_.article.RedefineTable(&info_, &wider));

  Article& article = table_.article;
  EXPECT_TRUE(article._redefined);
  EXPECT_NE(article._columnList, table_.columns.data());  // an array of its own
  ASSERT_EQ(article._columnListCnt, 4u);
  // The rebuilt column takes the log's spelling, "ID", in place of the fixture's "id".
  EXPECT_STREQ(article._columnList[0]._columnName, "ID");
  EXPECT_STREQ(article._columnList[3]._columnName, "added");
  // The width comes from the precision, 10, and not from the log's maximum length, which is 0.
  EXPECT_EQ(article._columnList[2]._width, 10u);
  EXPECT_EQ(article._columnList[2]._scale, 2u);
  EXPECT_TRUE(article._columnList[3].IsNullable());
  EXPECT_TRUE(article._columnList[3]._redefined);
  EXPECT_FALSE(article._uploadOrderSet);
  EXPECT_EQ(article._pkColCnt, 1u);
  EXPECT_EQ(article._pkBitCnt, RPBitsForDomain(DOMAIN_S_LONG, false));
  // The expected row header is worked out independently: the bits each domain needs, with
  // nullability taken into account, are summed and rounded up to whole bytes. For example, 9 bits
  // would take 2 bytes.
  uint32_t bits = 0;
  for (uint32_t i = 0; i < article._columnListCnt; ++i) {
    bits += RPBitsForDomain(static_cast<a_defined_domain>(article._columnList[i]._domainId),
                            article._columnList[i].IsNullable());
  }
  EXPECT_EQ(article._byteCnt, (bits + 7) / 8);
  EXPECT_GE(article._byteCnt, bitsBefore);

  // The same definition again changes nothing; a narrower one reuses the article's own columns.
  EXPECT_FALSE(article.RedefineTable(&info_, &wider));
  const Column* own = article._columnList;
  const a_log_table same = SameTable();
  ASSERT_TRUE(article.RedefineTable(&info_, &same));
  // The three columns fit into the array made for four, so it is kept and the count alone shrinks.
  EXPECT_EQ(article._columnList, own);
  EXPECT_EQ(article._columnListCnt, 3u);
  EXPECT_STREQ(article._columnList[1]._columnName, "Note");
}

TEST_F(WithoutDatabase, ComparesWhatPackingDependsOn) {
  struct Case {
    const char* change;
    void (*apply)(a_log_table&);
  };
  // The indexes count the log's columns, including the unsynchronized one at 1, so 2 is "Note" and
  // 3 is "price". Each change on its own must be enough to make the definitions differ.
  const Case cases[] = {
      {"a key column", [](a_log_table& t) { t.column_list[2].where = true; }},
      {"nullable", [](a_log_table& t) { t.column_list[0].nullable = true; }},
      {"char width", [](a_log_table& t) { t.column_list[2].maxlength = 21; }},
      {"decimal scale", [](a_log_table& t) { t.column_list[3].domain.scale = 3; }},
      {"domain", [](a_log_table& t) { t.column_list[0].domain.domain_id = DOMAIN_S_BIG; }},
      {"a column renamed",
       [](a_log_table& t) { t.column_list[2] = LogColumn("Notes", DOMAIN_VARCHAR, 20); }},
      {"a column no longer synchronized",
       [](a_log_table& t) { t.column_list[2].included_in_sync = false; }},
      {"character semantics", [](a_log_table& t) { t.column_list[2].char_len_semantics = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    a_log_table changed = SameTable();
    c.apply(changed);
    uint32_t synced = 0;
    EXPECT_FALSE(table_.article.IsTableDefTheSame(&info_, &changed, &synced));
  }
}

TEST_F(WithoutDatabase, CharacterLengthSemantics) {
  // For character domains a scale of 1 marks a width given in characters, and the width becomes
  // bytes: 10 national characters take 40. A result of 32764 keeps its domain, while 8192 * 4 =
  // 32768 turns into the long one. With scale 0, or for an integer, the width stays and the
  // character width is 0.
  struct Case {
    uint16_t domain;
    uint32_t width;
    uint16_t scale;
    uint16_t domain_after;
    uint32_t width_after;
    uint16_t char_width;
  };
  // No database is loaded: its characters take one byte; UTF-8's take up to four.
  const Case cases[] = {
      {DOMAIN_VARCHAR, 10, 1, DOMAIN_VARCHAR, 10, 10},
      {DOMAIN_VARCHAR, 10, 0, DOMAIN_VARCHAR, 10, 0},
      {DOMAIN_NVARCHAR, 10, 1, DOMAIN_NVARCHAR, 40, 10},
      {DOMAIN_NFIXCHAR, 8191, 1, DOMAIN_NFIXCHAR, 32764, 8191},
      {DOMAIN_NSTRING, 8192, 1, DOMAIN_LONGNVARCHAR, 32768, 8192},
      {DOMAIN_STRING, 32768, 1, DOMAIN_LONGVARCHAR, 32768, 32768},
      {DOMAIN_S_LONG, 4, 1, DOMAIN_S_LONG, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.domain) + " " + std::to_string(c.width));
    Column col{._domainId = c.domain, ._width = c.width};
    info_.SetCharLenSemanticsInfo(c.domain, c.width, c.scale, &col);
    EXPECT_EQ(col._domainId, c.domain_after);
    EXPECT_EQ(col._width, c.width_after);
    EXPECT_EQ(col._charWidth, c.char_width);
    EXPECT_EQ(col.HasCharLenSemantics(), c.char_width != 0);

    a_log_column log = LogColumn("c", static_cast<a_domain>(c.domain), c.width);
    log.char_len_semantics = c.scale == 1;
    // The log states the semantics in a flag and not in the scale; both ways must lead to the same
    // domain, or an unchanged table would look redefined.
    EXPECT_EQ(info_.MapLogDomainId(&log), c.domain_after);
  }
}

TEST_F(WithoutDatabase, ConflictRetries) {
  struct Case {
    // The limit on retries in a row: -1 sets no limit and 0 allows none. With 2, the first two
    // conflicts are retried, the third is not, and the fourth begins a new count. Table locking
    // rules out retries even at -1.
    int32_t max;
    bool locking;
    std::array<bool, 4> retries;
  };
  const Case cases[] = {
      {2, false, {true, true, false, true}},  // a new series starts after the end of one
      {1, false, {true, false, true, false}},   {-1, false, {true, true, true, true}},
      {0, false, {false, false, false, false}}, {-1, true, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.max) + (c.locking ? " locking" : ""));
    engine_.locking = c.locking;
    // The cases share info_, so a count left over from the previous one would shift the answers.
    info_.ResetConflictRetryState();
    info_.SetConflictRetries(c.max);
    for (bool expected : c.retries) {
      // Reported anew before each question, because asking also moves the count on: with a limit
      // of 1 the answers alternate between true and false.
      info_.SetConflictDetected(true);
      EXPECT_EQ(info_.GetShouldDoConflictRetry(), expected);
    }
    // Without a conflict there is no retry.
    info_.SetConflictDetected(false);
    EXPECT_FALSE(info_.GetShouldDoConflictRetry());
  }
}

}  // namespace
}  // namespace admintool::sync
