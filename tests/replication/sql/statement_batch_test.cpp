#include "replication/sql/statement_batch.h"

#include <gmock/gmock.h>

#include "replication/sql/agent_sql.h"
#include "replication/sql/statements.h"

namespace admintool {
namespace {

using Kind = BatchOutcome::Kind;

constexpr an_sql_code kKeyTaken = -193;

class StatementBatches : public test::AgentSql {
 protected:
  BatchOutcome RunAll(const std::vector<std::string_view>& statements) {
    return StatementBatch::Run(*conn, statements);
  }
};

// Only a statement whose end the server reads as the agent does may share a request: a quote,
// comment or bracket that could run into the next statement, a marker or a second statement keeps
// it alone.
TEST_F(StatementBatches, OnlyWholeChangesShareARequest) {
  const std::pair<std::string_view, bool> cases[] = {
      {"insert into t values (1, 'a;b', \"c;\")", true},
      {"  UPDATE t set s = 'it''s' where k = 1", true},
      {"delete\tfrom t where s = '/* -- ?'", true},
      {"insert into t /* ; ' */ values (1)", true},
      {"insert into t values (1) -- the end ; '", true},
      {"insert into t values (1) // the end", true},
      {"insert into t values ('x\\')", true},  // a backslash hides no quote from the server
      {"insert into t values (N'x', 0x27)", true},
      {"select * from t", false},
      {"call p()", false},
      {"insertinto t values (1)", false},
      {"/* first */ insert into t values (1)", false},
      {"insert into t values ('open)", false},
      {"insert into t values (\"open)", false},
      {"insert into t values (1) /* open", false},
      {"insert into t values (1); commit", false},
      {"insert into t values (?)", false},
      {"insert into t values (:name)", false},
      {"insert into [t] values (1)", false},
      {std::string_view("insert into t values ('\0')", 26), false},
  };
  for (const auto& [statement, takes] : cases) {
    EXPECT_EQ(StatementBatch::Takes(*conn, statement), takes) << statement;
  }
  conn->passthrough = true;
  EXPECT_FALSE(StatementBatch::Takes(*conn, "insert into t values (1)"));
}

// After a failure the outcome tells which statements stand, also across requests, and a request
// that did not begin from one whose first statement failed.
TEST_F(StatementBatches, AFailureTellsWhatStands) {
  Run("create table t(k int primary key, s varchar(20) null)");
  conn->deadlock = true;
  BatchOutcome outcome = RunAll({"insert into t values (1, 'one')", "insert into t values (2, '')",
                                 "update t set s = 'none' where k = 99"});
  EXPECT_EQ(outcome.kind, Kind::kDone) << outcome.status.message();
  EXPECT_FALSE(SQL_Deadlock(*conn));

  outcome = RunAll({"insert into t values (3, 'three')", "insert into t values (1, 'taken')",
                    "insert into t values (4, 'after')"});
  EXPECT_EQ(outcome.kind, Kind::kFailedAt);
  EXPECT_EQ(outcome.stood, 1u);
  EXPECT_EQ(outcome.status.code(), kKeyTaken) << outcome.status.message();
  EXPECT_EQ(Value("select list(k order by k) from t"), "1,2,3");

  outcome = RunAll({"insert into nowhere values (1)", "insert into t values (5, '')"});
  EXPECT_EQ(outcome.kind, Kind::kFailedAt);
  EXPECT_EQ(outcome.stood, 0u);

  outcome = RunAll({"insert into t values (6, '')", "insert into t values (7 '')"});
  EXPECT_EQ(outcome.kind, Kind::kNoneRan);
  EXPECT_EQ(Value("select list(k order by k) from t"), "1,2,3");
  EXPECT_THAT(errors.messages(), testing::IsEmpty());  // the caller reports
}

// A PASSTHROUGH statement, even one that fails, leaves the connection running each statement
// alone, until a PASSTHROUGH STOP succeeds.
TEST_F(StatementBatches, PassthroughEndsBatches) {
  EXPECT_NE(SQL_ExecuteOp(*conn, "passthrough only for nobody"), SQL_SUCCESS);
  EXPECT_TRUE(conn->passthrough);
  EXPECT_EQ(SQL_ExecuteOp(*conn, "Passthrough\n Stop"), SQL_SUCCESS) << errors.text();
  EXPECT_FALSE(conn->passthrough);
}

}  // namespace
}  // namespace admintool
