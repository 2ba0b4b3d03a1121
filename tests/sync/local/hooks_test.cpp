// The statements of the hooks and of scripted uploads.
#include <map>
#include <utility>
#include <vector>

#include "sql/hooks/tool_hooks.h"
#include "storage/log_records.h"
#include "sync/local/definitions/sync_info.h"
#include "sync/local/local_db.h"

namespace admintool::sync::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;
using testing::StartsWith;

// The tests start on a connected db, while admin works on a second connection to the same
// database.
class Hooks : public LocalDb {
 protected:
  void SetUp() override {
    LocalDb::SetUp();
    ASSERT_TRUE(db.Connect()) << errors.text();
  }
};

// Keeps the first 20 characters of each value, enough to tell the entries apart without repeating
// 10240 characters in the expectation. A time is cut just after the point that follows its
// seconds.
class Reporter final : public HookDictReporter {
 public:
  void ReportHookDictEntry(std::string_view name, std::string_view value) override {
    seen.emplace_back(name, value.substr(0, 20));
  }
  std::vector<std::pair<std::string, std::string>> seen;
};

TEST_F(Hooks, TheProbeListsOnlyTheClientsHookProcedures) {
  admin->Run("create procedure sp_hook_dbtvsync_begin() begin end");
  admin->Run("create procedure sp_hook_otherTool_begin() begin end");
  admin->Run("create procedure dbtvsync_begin() begin end");
  admin->Run("commit");
  // The last argument selects the tool: of the three procedures, one has another tool's name after
  // the prefix and one has no prefix, so a single one is left.
  const ToolHookList list(nullptr, nullptr, false, "dbtvsync");
  ASSERT_TRUE(db.OpenHookList(list)) << errors.text();
  std::vector<std::string> found;
  std::string owner, name;
  // GetNextHook returns false at the end of the list and also on failure, and err tells the two
  // apart. It starts as true so that the loop must have cleared it.
  bool err = true;
  while (db.GetNextHook(&owner, &name, &err)) found.push_back(owner + "." + name);
  EXPECT_FALSE(err);
  ASSERT_TRUE(db.CloseHookList());
  EXPECT_THAT(found, ElementsAre("DBA.sp_hook_dbtvsync_begin"));
  EXPECT_THAT(errors.messages(), IsEmpty());
}

TEST_F(Hooks, TheDictionaryTakesWholeValuesAndProgressInBothForms) {
  // A table whose name starts with # belongs to the connection that creates it, so it is made
  // through Run and not through admin.
  Run(kCreateHookDict);
  Reporter reporter;
  db.SetHookDictReporter(&reporter);
  const std::string longest(10240, 'x');
  ASSERT_TRUE(db.SetHookDictEntry("longest", longest)) << errors.text();
  ASSERT_TRUE(db.SetHookDictProgress(0, "start", "start time"));
  // A day has 86,400,000 milliseconds, so 86,400,001 is one day and one millisecond after the
  // start of 1900. The number goes under the first name and the time 1900-01-02 00:00:00.001 under
  // the second.
  ASSERT_TRUE(db.SetHookDictProgress(86'400'001, "end", "end time"));
  ASSERT_TRUE(db.SetHookDictProgressFromCurrentTime("now"));
  EXPECT_FALSE(db.SetHookDictEntry("start", "again"));  // names are unique
  EXPECT_THAT(errors.messages(), ElementsAre(StartsWith("(1401) SQL statement failed: (-")));

  std::map<std::string, std::string> read;
  ASSERT_TRUE(db.OpenHookDictEntries());
  std::string name, value;
  while (db.GetNextHookDictEntry(&name, &value)) read[name] = value;
  ASSERT_TRUE(db.CloseHookDictEntries());
  // longest, start, start time, end, end time and now. The refused second "start" adds no entry,
  // and the first value stays.
  EXPECT_EQ(read.size(), 6U);
  EXPECT_EQ(read["longest"], longest);
  EXPECT_EQ(read["start"], "0");
  EXPECT_EQ(read["start time"], "1900-01-01 00:00:00.000000");
  EXPECT_EQ(read["end"], "86400001");
  EXPECT_EQ(read["end time"], "1900-01-02 00:00:00.001000");
  EXPECT_THAT(read["now"], StartsWith("20"));
  // The reporter is told of an entry even when the insert fails, so the refused "start" comes
  // last. The entry made from the current time is not reported.
  EXPECT_THAT(reporter.seen,
              ElementsAre(Pair("longest", std::string(20, 'x')), Pair("start", "0"),
                          Pair("start time", "1900-01-01 00:00:00."), Pair("end", "86400001"),
                          Pair("end time", "1900-01-02 00:00:00."), Pair("start", "again")));

  ASSERT_TRUE(db.ClearHookDict());
  // An empty table makes the delete end without a row, which must not count as an error.
  ASSERT_TRUE(db.ClearHookDict());  // nothing to delete is no failure
  EXPECT_EQ(Value("select count(*) from #hook_dict"), "0");
}

TEST_F(Hooks, ProgressValuesAreMillisecondsSince1900) {
  uint64_t progress = 0;
  ASSERT_TRUE(db.ConvertTimestampToProgress("1900-01-02 00:00:00.001", &progress));
  EXPECT_EQ(progress, 86'400'001U);
  ASSERT_TRUE(db.GetCurTimeProgress(&progress));
  // 126 * 365 is 45,990 days, which leaves out the 31 leap days from 1904 to 2024 and so ends at
  // 2025-12-01. The clock must be past that day. The product needs 64 bits, hence the type of the
  // first factor.
  EXPECT_GT(progress, uint64_t{126} * 365 * 86'400'000);
  // Progress is unsigned and counts from 1900, so one second earlier has no value and is reported
  // as a failed statement.
  EXPECT_FALSE(db.ConvertTimestampToProgress("1899-12-31 23:59:59", &progress));
  EXPECT_THAT(errors.messages(), ElementsAre(StartsWith("(1401) ")));
}

// ---- Scripted upload ----

// An article over columns given in the test.
struct TestArticle {
  // The article holds a bare pointer into this object's vector. The vector must not grow
  // afterwards, and a copy of the object would still point at the columns of its source.
  explicit TestArticle(std::vector<Column> given) : columns(std::move(given)) {
    article._columnList = columns.data();
    article._columnListCnt = static_cast<uint32_t>(columns.size());
  }
  std::vector<Column> columns;
  Article article;
};

// The defaults describe a four-byte column that is not nullable. The scale comes before the
// nullable flag, so a nullable column has to spell out its scale even where it means nothing.
Column Col(const char* name, a_domain domain, uint32_t width = 4, uint16_t scale = 0,
           bool nullable = false) {
  Column col;
  col._columnName = name;
  col._domainId = domain;
  col._width = width;
  col._scale = scale;
  col._nullable = nullable ? 1 : 0;
  return col;
}

// Adds procedures whose result sets fit, change their width midway, fit one image only, or do not
// exist at all.
class ScriptedUpload : public Hooks {
 protected:
  void SetUp() override {
    Hooks::SetUp();
    // Inside a quoted name a quote is written twice, so this procedure is called up "both". It
    // returns two result sets of one row each, the first with a null in w.
    admin->Run(R"(create procedure "up ""both"""() result(k int, v varchar(10), w int) begin)"
               " select 1, 'a', null; select 2, 'bb', 3; end");
    admin->Run(
        "create procedure narrow_second() result(k int, v varchar(10), w int) begin"
        " select 1, 'a', 2; select 1; end");
    admin->Run(
        "create procedure five() result(a int, b int, c int, d int, e int) begin"
        " select 1, 2, 3, 4, 5; end");
    admin->Run("create procedure nothing() begin end");
    admin->Run("commit");
  }

  // Three columns to match the result sets above. Only w may be null, and only its host type is
  // expected to carry the null flag.
  TestArticle table_{
      {Col("k", DOMAIN_S_LONG), Col("v", DOMAIN_VARCHAR, 10), Col("w", DOMAIN_S_LONG, 4, 0, true)}};
};

TEST_F(ScriptedUpload, RowsComeFromEveryResultSetOfTheRightWidth) {
  // The name is passed as the catalog holds it, with single quotes inside. Doubling them for the
  // call is the job of OpenScriptResultSet.
  ASSERT_TRUE(db.OpenScriptResultSet("DBA", R"(up "both")", &table_.article, false))
      << errors.text();
  Script script;
  std::vector<std::string> rows;
  for (bool done = false;;) {
    SQLDA* row = db.NextScriptRow(&script, &done);
    // A null pointer means failure. The end of the rows is a row that is not null with done set,
    // so the pointer is checked before done. Moving from one result set to the next does not show
    // here.
    ASSERT_NE(row, nullptr) << errors.text();
    if (done) break;
    ASSERT_EQ(row->sqld, 3);
    EXPECT_EQ(row->sqlvar[1].sqltype, DT_LONGVARCHAR);
    EXPECT_EQ(row->sqlvar[2].sqltype, DT_INT | DT_NULLS_ALLOWED);
    const auto* text = static_cast<const LONGVARCHAR*>(row->sqlvar[1].sqldata);
    // A negative indicator marks a null, and then the data behind sqldata must not be read as a
    // value.
    const bool null = *row->sqlvar[2].sqlind < 0;
    // The text is built from stored_len, because a LONGVARCHAR carries its length in the
    // structure.
    rows.push_back(
        std::to_string(*static_cast<const int32_t*>(row->sqlvar[0].sqldata)) + " " +
        std::string(text->array, text->stored_len) + " " +
        (null ? "NULL" : std::to_string(*static_cast<int32_t*>(row->sqlvar[2].sqldata))));
  }
  ASSERT_TRUE(db.CloseScriptResultSet());
  EXPECT_THAT(rows, ElementsAre("1 a NULL", "2 bb 3"));
  EXPECT_THAT(errors.messages(), IsEmpty());
}

TEST_F(ScriptedUpload, AResultSetOfAnotherWidthEndsTheRows) {
  ASSERT_TRUE(db.OpenScriptResultSet("DBA", "narrow_second", &table_.article, false));
  Script script;
  // NextScriptRow is handed the script, so its owner and name are filled in to match the procedure
  // named in the expected message.
  std::strcpy(script._owner, "DBA");
  std::strcpy(script._name, "narrow_second");
  bool done = false;
  ASSERT_NE(db.NextScriptRow(&script, &done), nullptr);
  // The first result set has one good row. This call moves on to the second, which has one column
  // instead of three, so it fails rather than ending the rows quietly.
  EXPECT_EQ(db.NextScriptRow(&script, &done), nullptr);
  EXPECT_THAT(errors.messages(),
              ElementsAre("(1145) The result set of the upload procedure DBA.narrow_second has 1 "
                          "columns, but 3 are needed."));
  // The cursor is still open after the failed row and must close without an error.
  ASSERT_TRUE(db.CloseScriptResultSet());
}

TEST_F(ScriptedUpload, AnUpdateScriptMustGiveBothImages) {
  const TestArticle five_columns{{Col("a", DOMAIN_S_LONG), Col("b", DOMAIN_S_LONG),
                                  Col("c", DOMAIN_S_LONG), Col("d", DOMAIN_S_LONG),
                                  Col("e", DOMAIN_S_LONG)}};
  // For an update each row must hold the old and the new image, so five columns need 2 * 5 = 10
  // results. The same procedure is accepted in the next line, where one image is enough.
  EXPECT_FALSE(db.OpenScriptResultSet("DBA", "five", &five_columns.article, true));
  EXPECT_TRUE(db.OpenScriptResultSet("DBA", "five", &five_columns.article, false));
  ASSERT_TRUE(db.CloseScriptResultSet());
  EXPECT_FALSE(db.OpenScriptResultSet("DBA", "nothing", &five_columns.article, false));
  // The quote inside the owner must stay part of the name, so no such owner is found. That the
  // procedure five is still in the catalog is checked at the end.
  EXPECT_FALSE(db.OpenScriptResultSet("DBA\" ; drop", "five", &five_columns.article, false));
  const auto reports = errors.messages();
  // Checked before the first message is looked at, which would otherwise be read from an empty
  // list.
  ASSERT_GE(reports.size(), 2U);
  EXPECT_EQ(reports[0],
            "(1145) The result set of the upload procedure DBA.five has 5 columns, but 10 are "
            "needed.");
  EXPECT_THAT(reports, testing::Contains(StartsWith("(1155) The upload procedure DBA.nothing ")));
  EXPECT_EQ(Value("select count(*) from SYS.SYSPROCEDURE where proc_name = 'five'"), "1");
}

TEST_F(ScriptedUpload, HostTypesFollowTheColumnsAndRepeatForBothImages) {
  const TestArticle mixed{{Col("n", DOMAIN_S_LONG, 4, 0, true), Col("d", DOMAIN_DECIMAL, 10, 2),
                           Col("c", DOMAIN_VARCHAR, 70000), Col("b", DOMAIN_LONGBINARY, 0),
                           Col("z", DOMAIN_TIMESTAMP_ZONE), Col("u", DOMAIN_NVARCHAR, 40),
                           Col("x", DOMAIN_UUID, 16)}};
  // Two images of seven columns each.
  SQLDA* da = alloc_sqlda(14);
  ASSERT_NE(da, nullptr);
  // Every entry starts as a 16-byte binary, so the result shows what setSQLDATypes changes. The
  // integer gets a new type but keeps the length 16, and the uuid keeps both.
  for (int i = 0; i < 14; ++i) {
    da->sqlvar[i].sqltype = DT_BINARY;
    da->sqlvar[i].sqllen = 16;
  }
  SyncDB::setSQLDATypes(&mixed.article, da, true);
  std::vector<std::pair<int, int>> types;
  // The pairs are copied out before the descriptor is freed.
  for (int i = 0; i < 14; ++i) types.emplace_back(da->sqlvar[i].sqltype, da->sqlvar[i].sqllen);
  free_sqlda(da);
  // A decimal packs its scale into the high byte and its precision into the low one: 2 * 256 + 10
  // = 522. A width of 70000 does not fit 16 bits and leaves 70000 - 65536 = 4464 in sqllen, so
  // that field is not the column's real width. A long binary of width 0 gets 100.
  const std::vector<std::pair<int, int>> image = {{DT_INT | DT_NULLS_ALLOWED, 16},
                                                  {DT_DECIMAL, 2 * 256 + 10},
                                                  {DT_LONGVARCHAR, 70000 & 0xFFFF},
                                                  {DT_LONGBINARY, 100},
                                                  {DT_VARCHAR, 35},
                                                  {DT_LONGNVARCHAR, 42},
                                                  {DT_BINARY, 16}};
  std::vector<std::pair<int, int>> both = image;
  both.insert(both.end(), image.begin(), image.end());
  EXPECT_EQ(types, both);
}

TEST_F(ScriptedUpload, ALongValueIsReadInPiecesOfTheCallersSize) {
  std::vector<uint8_t> value(200'000);
  // i * 7 alone repeats every 256 bytes, and the quotient shifts the pattern as it goes. Byte 0 is
  // 0 while byte 256 is 1792 + 1, which is 1 as a byte, so a piece read from a wrong offset shows
  // up.
  for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<uint8_t>(i * 7 + i / 251);
  Run("create table blobs(k int primary key, b long binary)");
  ASSERT_TRUE(db.GetConnection().Execute("insert into blobs values (1, ?)", value));
  Run("create procedure up_blob() result(k int, b long binary) begin select k, b from blobs; end");
  Run("commit");
  const TestArticle blobs{{Col("k", DOMAIN_S_LONG), Col("b", DOMAIN_LONGBINARY, 0, 0, true)}};
  ASSERT_TRUE(db.OpenScriptResultSet("DBA", "up_blob", &blobs.article, false)) << errors.text();
  Script script;
  bool done = false;
  SQLDA* row = db.NextScriptRow(&script, &done);
  ASSERT_NE(row, nullptr) << errors.text();
  ASSERT_FALSE(done);
  const auto* first = static_cast<const LONGVARCHAR*>(row->sqlvar[1].sqldata);
  // The row brings only the beginning of the value: untrunc_len is its full length and stored_len
  // the part that is here. Reading goes on from that offset.
  ASSERT_EQ(first->untrunc_len, value.size());
  std::vector<uint8_t> read(first->array, first->array + first->stored_len);

  std::vector<char> buffer(32768);
  short indicator = 0;
  // The limit on the pieces ends the test if the reading makes no headway. Seven full pieces of
  // 32,755 bytes would already cover the 200,000.
  for (int pieces = 0; read.size() < value.size() && pieces < 100; ++pieces) {
    SQLDA* piece =
        db.GetScriptBlobData(1, static_cast<uint32_t>(read.size()), DT_LONGBINARY, buffer.data(),
                             static_cast<uint32_t>(buffer.size()), &indicator);
    ASSERT_NE(piece, nullptr) << errors.text();
    const auto* bytes = reinterpret_cast<const LONGVARCHAR*>(buffer.data());
    ASSERT_GT(bytes->stored_len, 0U);
    // The buffer begins with the length fields of a LONGVARCHAR, so 13 of its 32,768 bytes are not
    // available for data.
    ASSERT_LE(bytes->stored_len, buffer.size() - 13);
    read.insert(read.end(), bytes->array, bytes->array + bytes->stored_len);
  }
  EXPECT_TRUE(read == value);
  // An offset exactly at the end is no failure but gives a piece of length 0. Null stays reserved
  // for errors.
  ASSERT_NE(db.GetScriptBlobData(1, static_cast<uint32_t>(value.size()), DT_LONGBINARY,
                                 buffer.data(), static_cast<uint32_t>(buffer.size()), &indicator),
            nullptr);
  EXPECT_EQ(reinterpret_cast<const LONGVARCHAR*>(buffer.data())->stored_len, 0U);
  // Reading pieces has not moved the cursor: the single row has been read, and this call finds the
  // end.
  EXPECT_NE(db.NextScriptRow(&script, &done), nullptr);
  EXPECT_TRUE(done);
  ASSERT_TRUE(db.CloseScriptResultSet());
  EXPECT_THAT(errors.messages(), IsEmpty());
}

}  // namespace
}  // namespace admintool::sync::test
