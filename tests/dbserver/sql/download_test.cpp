// The statements with which a synchronization client applies a download, as it sends them: it
// counts on the affected rows that each reports.
#include "dbserver/engine/session.h"
#include "sql_fixture.h"

namespace dbserver::test {
namespace {

class DownloadTest : public SqlTest {
 protected:
  void SetUp() override {
    // The key is declared as (j, k), while the statements below give k first, so values must be
    // matched to key columns by name and not by position.
    Check(
        {{"create table \"o t\"(k int, j varchar(3), v varchar(5) null, lv long varchar null, "
          "ln long nvarchar null, lb long varbit null, x xml null, primary key (j, k))",
          ""}});
  }

  // "code rows" of `rows` executions of the statement at once.
  std::string Execute(const std::string& sql, const Row& inputs = {}, size_t rows = 1) {
    const Result<Outcome> outcome = dba->Request([&]() -> Result<Outcome> {
      // The inputs of all rows lie end to end, so there must be `rows` times as many as the
      // statement has markers.
      return dba->session->ExecuteArray(TRY(dba->session->Prepare(sql)), inputs, rows);
    });
    // A failure gives its code alone, without a count, and so cannot equal an expected text with
    // two numbers.
    if (!outcome.ok()) return std::to_string(static_cast<int>(outcome.status().code()));
    return Concat(static_cast<int>(outcome->code), ' ', outcome->row_count);
  }
};

TEST_F(DownloadTest, UpsertsCountEveryRowTheyApply) {
  const std::string upsert =
      "insert into \"DBA\".\"o t\" (\"k\", \"j\", \"v\") on existing update  values(?,?,?)";
  const auto row = [](int k, std::string_view j, std::string_view v) {
    return Row{Value::Integer(k), Value::Text(j), Value::Text(v)};
  };
  const auto rows = [](std::initializer_list<Row> list) {
    Row all;
    for (const Row& one : list) all.insert(all.end(), one.begin(), one.end());
    return all;
  };
  EXPECT_EQ(Execute(upsert, rows({row(1, "a", "x"), row(2, "b", "y")}), 2), "0 2");
  // A row that is already there as it comes is applied all the same.
  EXPECT_EQ(Execute(upsert, row(1, "a", "x")), "0 1");
  // The third row updates the one that the first has just written, so the count is 3 although only
  // two keys are involved, and the value "z" stays.
  EXPECT_EQ(Execute(upsert, rows({row(1, "a", "p"), row(3, "a", "q"), row(1, "a", "z")}), 3),
            "0 3");
  Check({{"select k, j, v from \"o t\" order by k", "1|a|z;2|b|y;3|a|q"}});
}

TEST_F(DownloadTest, LongValuesComeThroughConnectionVariables) {
  Check(
      {{"create variable __V_DBSYNC_00000001_0 long binary;"
        "create variable __V_DBSYNC_00000001_1 long varchar",
        ""}});
  // Each variable is emptied, then filled piece by piece: "01", "10" and an empty piece make
  // "0110". Even the empty piece must report one row, as a client that counts rows would expect.
  for (const char* name : {"__V_DBSYNC_00000001_0", "__V_DBSYNC_00000001_1"}) {
    EXPECT_EQ(Execute(Concat("set ", name, " = ''")), "0 1");
    const std::string append = Concat("set ", name, " = ", name, " || ?");
    for (const std::string_view piece : {"01", "10", ""}) {
      EXPECT_EQ(Execute(append, {Value::Binary(piece)}), "0 1") << name;
    }
  }
  // Only the first variable gets this piece, since the second must stay a pure bit string. The
  // piece is three bytes of UTF-8 but two characters, so the length of ln below is 6 and not 7.
  EXPECT_EQ(Execute("set __V_DBSYNC_00000001_0 = __V_DBSYNC_00000001_0 || ?",
                    {Value::Binary("h\xc3\xa9")}),
            "0 1");
  // A long bit string arrives as text of "0" and "1", every other long value as bytes.
  EXPECT_EQ(Execute("insert into \"DBA\".\"o t\" (\"k\", \"j\", \"lv\", \"ln\", \"lb\", \"x\") on "
                    "existing update  values(?,?,__V_DBSYNC_00000001_0,__V_DBSYNC_00000001_0,"
                    "__V_DBSYNC_00000001_1,__V_DBSYNC_00000001_0)",
                    {Value::Integer(1), Value::Text("a")}),
            "0 1");
  Check({{"select lv, ln, length(ln), lb, x from \"o t\"", "0110hé|0110hé|6|0110|0110hé"},
         {"drop variable __V_DBSYNC_00000001_0; drop variable __V_DBSYNC_00000001_1", ""}});
}

TEST_F(DownloadTest, DeletesTellAMissingRowFromADeletedOne) {
  Check({{"insert into \"o t\"(k, j) values (1, 'a'), (2, 'a')", ""}});
  const std::string by_key = "delete \"DBA\".\"o t\" where \"k\" = ? and \"j\" = ?";
  // The same delete runs twice: the first removes the row, and the second finds none and gives 100
  // with a count of 0.
  EXPECT_EQ(Execute(by_key, {Value::Integer(1), Value::Text("a")}), "0 1");
  EXPECT_EQ(Execute(by_key, {Value::Integer(1), Value::Text("a")}), "100 0");
  // Without a condition the delete takes the one row left, (2, 'a'), and then meets an empty
  // table, which is reported like a missing key.
  EXPECT_EQ(Execute("delete \"DBA\".\"o t\""), "0 1");
  EXPECT_EQ(Execute("delete \"DBA\".\"o t\""), "100 0");
}

}  // namespace
}  // namespace dbserver::test
