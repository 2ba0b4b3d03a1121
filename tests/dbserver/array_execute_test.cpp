// An array execute is one statement: a row that fails undoes the rows before it, in the table and
// in the log, and the error is that row's own.

#include <array>
#include <vector>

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
    return Execute(*client, Prepare(*client, sql), inputs, kWidth);
  }

  static Prepared Prepare(SqlClient& on, const std::string& sql) {
    return Must(on.Request([&] { return on.session->Prepare(sql); }));
  }

  static std::string Execute(SqlClient& on, const Prepared& statement, const Row& inputs,
                             size_t width) {
    const Result<Outcome> outcome = on.Request(
        [&] { return on.session->ExecuteArray(statement, inputs, inputs.size() / width); });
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

// Numbers and zoned timestamps reach SQLite in a form made for them, one row after the other: each
// row keeps its own, in the table and in its indexes, as when the rows come one by one.
TEST_F(ArrayExecuteTest, EachRowKeepsTheNumbersAndTimesMadeForIt) {
  const std::string create =
      "create table %s(id int primary key, a numeric(30, 4) null, b numeric(6, 0) null, "
      "z timestamp with time zone null); create index %s_a on %s(a); commit";
  const auto made = [&](const std::string& name) {
    std::string sql = create;
    for (size_t at; (at = sql.find("%s")) != std::string::npos;) sql.replace(at, 2, name);
    client->Check({{sql, ""}});
  };
  made("rows");
  made("one");
  const std::vector<std::array<const char*, 3>> values = {
      {"12345678901234567890.1234", "-5", "2020-01-01 12:00+02:00"},
      {"-0.0001", "0", "2020-01-01 11:00-00:01"},
      {"0", "999999", nullptr},
      {nullptr, "-999999", "0001-01-01 00:00+14:00"},
      {"7.5", nullptr, "2020-01-01 06:00:00.000001-05:30"},
      {"-12345678901234567890.1234", "42", "2020-01-01 10:00+00:00"},
  };
  Row inputs;
  for (size_t row = 0; row < values.size(); ++row) {
    inputs.push_back(Value::Integer(static_cast<int64_t>(row)));
    for (const char* value : values[row]) inputs.push_back(value ? Value::Text(value) : Value());
    std::string literals = Concat(row);
    for (const char* value : values[row]) {
      literals += value ? Concat(", '", value, "'") : std::string(", null");
    }
    ASSERT_EQ(client->Run(Concat("insert into one values (", literals, ")")), "") << row;
  }
  EXPECT_EQ(Execute(*client, Prepare(*client, "insert into rows values (?, ?, ?, ?)"), inputs, 4),
            Concat("0 ", values.size()));

  for (const char* order : {"id", "a, id", "b, id", "z, id"}) {
    const auto of = [&](const char* table) {
      return client->Run(Concat("select list(id || '/' || a || '/' || b || '/' || z, ' ' order by ",
                                order, ") from ", table));
    };
    EXPECT_EQ(of("rows"), of("one")) << order;
  }
  EXPECT_EQ(client->Run("select list(id order by id) from rows where a = -0.0001 or a > 7 or "
                        "b = -999999"),
            "0,1,3,4");
  EXPECT_EQ(client->Run("select list(id order by id) from rows where z = '2020-01-01 10:00+00:00'"),
            "0,5");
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

// A prepared insert keeps what it worked out about its table from one execute to the next. Each
// change of the table, of what its name stands for or of the rights on it shows at the next
// execute, whichever connection made it.
TEST_F(ArrayExecuteTest, APreparedInsertSeesEachChangeAtItsNextExecute) {
  const std::unique_ptr<SqlClient> other = database.Connect();
  // Runs `sql`, if any, and commits.
  const auto commit = [](SqlClient& on, const std::string& sql) {
    on.Check({{sql.empty() ? "commit" : sql + "; commit", ""}});
  };
  // Two rows for "insert ... (placed, id, customer)", then a commit.
  const auto listed = [&, statement = Prepare(*client,
                                              "insert into orders (placed, id, customer) "
                                              "values (?, ?, ?)")](SqlClient& on, int id) {
    const Row rows{Value::Text("2026-01-01 10:00"), Value::Integer(id),
                   Value::Text(Concat("c", id)),    Value::Text("2026-01-02 10:00"),
                   Value::Integer(id + 1),          Value::Text(Concat("c", id + 1))};
    std::string outcome = Execute(on, statement, rows, 3);
    commit(on, "");
    return outcome;
  };
  const Prepared whole = Prepare(*client, "insert into orders values (?, ?, ?, ?)");
  const auto rows = [&](int first_id) {
    return client->Run(
        Concat("select list(id || ' ' || customer || ' ' || placed, ', ' order by "
               "id) from orders where id >= ",
               first_id));
  };
  EXPECT_EQ(listed(*client, 1), "0 2");
  EXPECT_EQ(listed(*client, 3), "0 2");
  EXPECT_EQ(Execute(*client, whole, Rows(5), kWidth), "0 10");
  EXPECT_EQ(Execute(*client, whole, Rows(15), kWidth), "0 10");
  commit(*client, "");

  // Another connection adds a column, which the values without a list do not fill.
  commit(*other, "alter table orders add note varchar(4) default 'n'");
  EXPECT_EQ(Execute(*client, whole, Rows(25), kWidth),
            "-207 The INSERT into 'orders' has 4 values for 5 columns.");
  EXPECT_EQ(listed(*client, 41), "0 2");
  EXPECT_EQ(client->Run("select list(note) from orders where id >= 41"), "n,n");
  // This one moves the columns behind the list.
  commit(*client, "alter table orders drop amount");
  EXPECT_EQ(listed(*client, 43), "0 2");
  EXPECT_EQ(rows(43), "43 c43 2026-01-01 10:00:00.000000, 44 c44 2026-01-02 10:00:00.000000");

  // The name comes to stand for another table, then for none.
  commit(*other,
         "drop table orders; create table orders(customer varchar(10), id int primary key, "
         "placed timestamp not null)");
  EXPECT_EQ(listed(*client, 45), "0 2");
  EXPECT_EQ(rows(0), "45 c45 2026-01-01 10:00:00.000000, 46 c46 2026-01-02 10:00:00.000000");
  commit(*other, "drop table orders");
  EXPECT_EQ(listed(*client, 47), "-141 There is no table or view 'orders'.");
  // A temporary table of the connection's own hides the others of its name.
  commit(*other, "create table orders(id int primary key, customer varchar(10), placed timestamp)");
  commit(*client,
         "declare local temporary table orders(id int, customer char(4), placed timestamp) on "
         "commit preserve rows");
  EXPECT_EQ(listed(*client, 49), "0 2");
  EXPECT_EQ(rows(0), "49 c49 2026-01-01 10:00:00.000000, 50 c50 2026-01-02 10:00:00.000000");
  EXPECT_EQ(other->Run("select count(*) from orders"), "0");

  // Rights are those of the moment.
  commit(*other, "grant connect to ann identified by pw; grant insert on orders to ann");
  const std::unique_ptr<SqlClient> ann = database.Connect("ann", "pw");
  const auto by_ann = [&, statement =
                              Prepare(*ann, "insert into DBA.orders (id) values (?)")](int id) {
    std::string outcome = Execute(*ann, statement, {Value::Integer(id)}, 1);
    commit(*ann, "");
    return outcome;
  };
  EXPECT_EQ(by_ann(51), "0 1");
  EXPECT_EQ(by_ann(52), "0 1");
  commit(*other, "revoke insert on orders from ann");
  EXPECT_EQ(by_ann(53), "-121 Permission denied: you may not use INSERT on 'orders'.");
  commit(*other, "grant insert on orders to ann");
  EXPECT_EQ(by_ann(54), "0 1");
  EXPECT_EQ(other->Run("select list(id order by id) from orders"), "51,52,54");
}

}  // namespace
}  // namespace dbserver::test
