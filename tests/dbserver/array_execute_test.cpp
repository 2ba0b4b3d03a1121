// An array execute is one statement: a row that fails undoes the rows before it, in the table and
// in the log, and the error is that row's own.

#include "dbserver/engine/session.h"
#include "dbserver/logging/logging.h"
#include "sql/sql_fixture.h"

namespace dbserver::test {
namespace {

constexpr size_t kWidth = 4;
constexpr size_t kRows = 10;

const Registry& Logging() {
  static const Registry registry = [] {
    Registry made;
    RegisterLogging(made);
    return made;
  }();
  return registry;
}

void CreateOrders(SqlClient& client) {
  client.Check(
      {{"create table orders(id int primary key, customer varchar(10) not null, "
        "amount numeric(8, 2) null, placed timestamp not null, unique (customer)); commit",
        ""}});
}

// The records of the transaction so far, as they would go to the log.
std::string Pending(SqlClient& client) {
  const PendingRecords& pending = client.transaction().log_records();
  return *pending.Read(0, pending.size());
}

class ArrayExecuteTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(database.Connect()->transaction().store().Keep({}).ok());
    client = database.Connect();
    CreateOrders(*client);
  }

  // Rows `first`, `first` + 1, ... as the download sends them.
  static Row Rows(int first) {
    Row rows;
    for (int key = first; key < first + static_cast<int>(kRows); ++key) {
      rows.insert(rows.end(), {Value::Integer(key), Value::Text(Concat("c", key)),
                               Value::Text(Concat(key, ".25")), Value::Text("2026-01-01 10:00")});
    }
    return rows;
  }

  // "code rows", or "code message" of a failure.
  std::string Execute(const std::string& sql, const Row& inputs) {
    const Prepared statement = Must(client->Request([&] { return client->session->Prepare(sql); }));
    const Result<Outcome> outcome = client->Request(
        [&] { return client->session->ExecuteArray(statement, inputs, inputs.size() / kWidth); });
    if (!outcome.ok()) {
      return Concat(static_cast<int>(outcome.status().code()), ' ',
                    outcome.status().error().message);
    }
    return Concat(static_cast<int>(outcome->code), ' ', outcome->row_count);
  }

  SqlDatabase database{{}, Logging()};
  std::unique_ptr<SqlClient> client;
};

TEST_F(ArrayExecuteTest, ARowThatFailsUndoesTheRowsBeforeIt) {
  const std::string insert = "insert into orders values (?, ?, ?, ?)";
  const std::string upsert = "insert into orders on existing update values (?, ?, ?, ?)";
  ASSERT_EQ(Execute(upsert, Rows(1)), "0 10");
  const std::string table = client->Run("select list(id || customer || amount) from orders");
  const std::string records = Pending(*client);

  // Each failure is in the seventh row.
  constexpr size_t kSeventh = 6 * kWidth;
  const auto changed = [](size_t column, Value value) {
    Row rows = Rows(11);
    rows[kSeventh + column] = std::move(value);
    return rows;
  };
  const struct {
    const std::string& sql;
    Row rows;
    std::string expected;
  } cases[] = {
      {insert, changed(0, Value::Integer(3)),
       "-193 Table 'orders' already has a row with the primary key 3."},
      {insert, changed(0, Value::Integer(12)),
       "-193 Table 'orders' already has a row with the primary key 12."},
      {upsert, changed(1, Value::Text("c2")),
       "-196 Index 'customer_unique' of table 'orders' already has the value 'c2'."},
      {upsert, changed(2, Value::Text("12x")),
       "-157 Column 'amount': Cannot convert '12x' to a number."},
      {upsert, changed(3, Value::Text("2026-13-45")),
       "-157 Column 'placed': Cannot convert the value '2026-13-45' to timestamp."},
      {upsert, changed(1, Value()), "-195 Column 'customer' of table 'orders' cannot be NULL."},
  };
  for (const auto& [sql, rows, expected] : cases) {
    EXPECT_EQ(Execute(sql, rows), expected) << sql;
    EXPECT_EQ(client->Run("select list(id || customer || amount) from orders"), table) << expected;
    EXPECT_EQ(Pending(*client), records) << expected;
  }

  // What failed left nothing behind that a later array would meet.
  EXPECT_EQ(Execute(insert, Rows(11)), "0 10");
  EXPECT_EQ(client->Run("select count(*), sum(amount) from orders"), "20|215.00");
}

// The records of a transaction whose first array fails are those of one in which it never ran:
// the table is still described before its first row.
TEST_F(ArrayExecuteTest, AFailedFirstArrayLeavesNoTraceInTheLog) {
  const std::string upsert = "insert into orders on existing update values (?, ?, ?, ?)";
  Row failing = Rows(1);
  failing[6 * kWidth + 2] = Value::Text("x");
  const auto records = [&](bool fail_first) {
    SqlDatabase other{{}, Logging()};
    EXPECT_TRUE(other.Connect()->transaction().store().Keep({}).ok());
    client = other.Connect();
    CreateOrders(*client);
    if (fail_first) {
      EXPECT_EQ(Execute(upsert, failing).substr(0, 5), "-157 ");
    }
    EXPECT_EQ(Execute(upsert, Rows(1)), "0 10");
    std::string pending = Pending(*client);
    client.reset();
    return pending;
  };
  const std::string clean = records(false);
  EXPECT_NE(clean.find("orders"), std::string::npos);
  EXPECT_EQ(records(true), clean);
}

}  // namespace
}  // namespace dbserver::test
