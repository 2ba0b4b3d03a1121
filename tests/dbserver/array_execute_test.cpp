// An array execute is one statement: a row that fails undoes the rows before it, in the table and
// in the log, and the error is that row's own.

#include <sqlite3.h>

#include <array>
#include <functional>
#include <vector>

#include "dbserver/engine/session.h"
#include "dbserver/logging/logging.h"
#include "dbserver/replication/replication.h"
#include "dbserver/rows/physical_schema.h"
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

// Has the rows of every table go in one by one, as those of a table with triggers do.
class OneByOne final : public Listener {
 public:
  Result<bool> TakesRowsTogether(const TableDef& /*table*/) override { return false; }
};

// With publications, whose articles may place a row by a query; and, with `one_by_one`, never
// rows together. Then no other listener is asked whether they may go together, as none is for a
// table whose rows never can.
const Registry& Publishing(bool one_by_one) {
  const auto make = [](bool apart) {
    Registry made;
    if (apart) made.AddListener([](Session&) { return std::make_unique<OneByOne>(); });
    RegisterLogging(made);
    RegisterReplication(made);
    return made;
  };
  static const Registry together = make(false);
  static const Registry apart = make(true);
  return one_by_one ? apart : together;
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

// Each row of table `t` as SQLite holds it, in the order of the row ids: for each column its
// storage class and its bytes.
std::string Stored(SqlClient& client) {
  std::string stored;
  const Status status = client.Request([&]() -> Status {
    Session& session = client.session->session();
    const TableDefPtr table = TRY(session.catalog().GetTable({"", "t"}, session.user().id));
    Handle* handle = TRY(client.transaction().Writer());
    const auto rows = TRY(
        handle->Prepare(Concat("SELECT rowid, * FROM ", PhysicalName(*table), " ORDER BY rowid")));
    while (sqlite3_step(rows.get()) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(rows.get()); ++i) {
        const int type = sqlite3_column_type(rows.get(), i);
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(rows.get(), i));
        stored += Concat(type, ':', std::string_view(bytes, sqlite3_column_bytes(rows.get(), i)),
                         i + 1 < sqlite3_column_count(rows.get()) ? "|" : "\n");
      }
    }
    return {};
  });
  return status.ok() ? stored : status.error().message;
}

// An array of rows goes in with what each rule of the table sees and does, by few writes or one
// by one: every answer, row, type, log record and view of another connection comes to the same.
TEST_F(ArrayExecuteTest, RowsThatGoInTogetherComeToWhatTheyWouldOneByOne) {
  const std::string all_types =
      "create table t(k int primary key, i int, si smallint, ti tinyint, bt bit, b bigint, "
      "u unsigned bigint, n numeric(12, 2), f float, d double, dt date, tm time, ts timestamp, "
      "z timestamp with time zone, c char(4), v varchar(8), nv nvarchar(3), bn binary(3), "
      "vb varbinary(8), lv long varchar, lb long binary, g uniqueidentifier, vbit varbit(3), "
      "x xml, unique (v))";
  const std::string all_markers = [] {
    std::string sql = "insert into t values (?";
    for (int i = 1; i < 24; ++i) sql += ", ?";
    return sql + ')';
  }();
  // Row `k` of all the types: each value of a host type that the column converts, a NULL in a
  // column in turn, and the longest values that fit.
  const auto typed = [](int64_t k) {
    Row row{Value::Integer(k),
            Value::Integer(-k * 1000),
            Value::Text(Concat(k % 7 - 3)),
            Value::Real(static_cast<double>(k % 200)),
            Value::Integer(k % 2),
            Value::Text(Concat(k * 1'000'000'007)),
            Value::Unsigned(18446744073709551615ULL - static_cast<uint64_t>(k)),
            Value::Text(Concat(k, ".5")),
            Value::Text("-3.4028235e+38"),
            Value::Real(1.0 / static_cast<double>(k + 1)),
            Value::Text(k % 2 ? "9999-12-31" : "0001-01-01"),
            Value::Text("23:59:59.999999"),
            Value::Text(Concat("2020-01-01 10:", 10 + k % 50)),
            Value::Text(Concat("2020-01-01 12:00+0", k % 10, ":00")),
            Value::Text(k % 3 ? "ab" : "abcd"),
            Value::Text(Concat("v", k, k % 4 ? "" : "xxxxxx").substr(0, 8)),
            Value::Text("€€€"),
            Value::Binary(std::string(static_cast<size_t>(k % 4), '\0')),
            Value::Integer(k),
            Value::Text(std::string(static_cast<size_t>(k % 3) * 30000, 'l')),
            Value::Binary(std::string(static_cast<size_t>(k % 5), '\xff')),
            Value::Text("00000000-0000-0000-0000-0000000000" + Concat(10 + k % 90)),
            Value::Text(k % 2 ? "101" : ""),
            Value::Text("<a/>")};
    row[1 + static_cast<size_t>(k) % 23] = Value();
    return row;
  };
  // `count` rows from `make`, with `change` applied to them.
  using Make = std::function<Row(int64_t)>;
  const auto rows = [](int64_t count, const Make& make,
                       const std::function<void(int64_t, Row&)>& change = {}) {
    Row all;
    for (int64_t k = 0; k < count; ++k) {
      Row row = make(k);
      if (change) change(k, row);
      all.insert(all.end(), row.begin(), row.end());
    }
    return all;
  };
  const auto at = [](int64_t row, size_t column, Value value) {
    return [=](int64_t k, Row& values) {
      if (k == row) values[column] = value;
    };
  };
  const Make three = [](int64_t k) {
    return Row{Value::Integer(k), Value::Integer(k * k), Value::Text(Concat("name ", k))};
  };
  const std::string plain = "create table t(k int primary key, n bigint, name varchar(30))";
  // So many columns that their rows go ten by ten.
  std::string wide = "create table t(k int primary key";
  std::string wide_markers = "insert into t values (?";
  for (int i = 1; i < 50; ++i) {
    wide += Concat(", c", i, " numeric(8, 1)");
    wide_markers += ", ?";
  }
  wide += ')';
  wide_markers += ')';
  const Make fifty = [](int64_t k) {
    Row row{Value::Integer(k)};
    for (int64_t i = 1; i < 50; ++i) row.push_back(Value::Text(Concat(k * i, ".5")));
    return row;
  };

  const std::string long_values =
      "create table t(k int primary key, l long varchar, b long binary)";
  const Make long_row = [](int64_t k) {
    return Row{Value::Integer(k), Value::Text(std::string(300'000 + k, static_cast<char>('a' + k))),
               Value::Binary(std::string(static_cast<size_t>(k) * 1000, '\0'))};
  };

  const struct {
    std::string name, create, insert;
    size_t width;
    Row rows;
    std::string expected;  // the answer
  } cases[] = {
      // 250 rows go by two statements of a hundred and five of ten; 13 by one of ten and three.
      {"every type", all_types, all_markers, 24, rows(250, typed), "0 250"},
      {"thirteen", all_types, all_markers, 24, rows(13, typed), "0 13"},
      {"fifty columns", wide, wide_markers, 50, rows(25, fifty), "0 25"},
      {"another order", plain, "insert into t (name, k, n) values (?, ?, ?)", 3,
       rows(120,
            [](int64_t k) {
              return Row{Value::Text(Concat(k)), Value::Integer(k), Value::Text(Concat(-k))};
            }),
       "0 120"},
      {"a column left to its default",
       "create table t(k int primary key, n bigint default 7, name varchar(30))",
       "insert into t (k, name) values (?, ?)", 2,
       rows(40,
            [](int64_t k) {
              return Row{Value::Integer(k), Value::Text("x")};
            }),
       "0 40"},
      {"an expression", plain, "insert into t values (?, ? + 1, ?)", 3, rows(30, three), "0 30"},
      {"autoincrement",
       "create table t(k int default autoincrement primary key, n bigint, name varchar(30))",
       "insert into t values (?, ?, ?)", 3,
       rows(30, three, [](int64_t k, Row& row) { row[0] = k % 3 ? Value() : Value::Integer(k); }),
       "0 30"},
      {"a default timestamp",
       "create table t(k int primary key, n bigint, name varchar(30), at timestamp default "
       "'2020-01-01')",
       "insert into t (k, n, name) values (?, ?, ?)", 3, rows(20, three), "0 20"},
      {"a trigger that counts the rows before",
       "create table t(k int primary key, n bigint, name varchar(30)); "
       "create trigger counted before insert on t referencing new as r for each row "
       "begin set r.n = (select count(*) from t) end",
       "insert into t values (?, ?, ?)", 3, rows(30, three), "0 30"},
      {"an article of every row", plain + "; create publication p (table t)",
       "insert into t values (?, ?, ?)", 3, rows(30, three), "0 30"},
      {"an article placed by a query of the table",
       plain + "; create publication p (table t subscribe by (select count(*) from t))",
       "insert into t values (?, ?, ?)", 3, rows(30, three), "0 30"},
      {"an upsert of new rows", plain, "insert into t on existing update values (?, ?, ?)", 3,
       rows(250, three), "0 250"},
      {"an upsert that meets the row there before", plain,
       "insert into t on existing update values (?, ?, ?)", 3,
       rows(100, three, at(57, 0, Value::Integer(-1))), "0 100"},
      {"an upsert that meets a row of its own", all_types,
       "insert into t on existing update values " + all_markers.substr(21), 24,
       rows(30, typed, at(20, 0, Value::Integer(3))), "0 30"},
      {"a skip of the row there before", plain, "insert into t on existing skip values (?, ?, ?)",
       3, rows(100, three, at(99, 0, Value::Integer(-1))), "0 99"},
      {"an upsert without a primary key", "create table t(k int, n bigint, name varchar(30))",
       "insert into t on existing update values (?, ?, ?)", 3, rows(20, three),
       "-118 ON EXISTING needs a primary key, and table 't' has none."},
      {"a conversion error in row 7", all_types, all_markers, 24,
       rows(250, typed, at(6, 7, Value::Text("12x"))),
       "-157 Column 'n': Cannot convert '12x' to a number."},
      {"a conversion error in row 207", all_types, all_markers, 24,
       rows(250, typed, at(206, 12, Value::Text("2026-13-45"))),
       "-157 Column 'ts': Cannot convert the value '2026-13-45' to timestamp."},
      {"a too long value in row 150", all_types, all_markers, 24,
       rows(250, typed, at(149, 15, Value::Text("123456789"))),
       "-638 Column 'v': The value '123456789' is too long for varchar(8)."},
      {"a NULL for the key in the last row", all_types, all_markers, 24,
       rows(250, typed, at(249, 0, Value())), "-195 Column 'k' of table 't' cannot be NULL."},
      {"a key twice", plain, "insert into t values (?, ?, ?)", 3,
       rows(250, three, at(170, 0, Value::Integer(3))),
       "-193 Table 't' already has a row with the primary key 3."},
      {"a key that was there before", plain, "insert into t values (?, ?, ?)", 3,
       rows(100, three, at(99, 0, Value::Integer(-1))),
       "-193 Table 't' already has a row with the primary key -1."},
      {"a unique value twice, and a later conversion error", all_types, all_markers, 24,
       rows(250, typed,
            [](int64_t k, Row& row) {
              if (k == 104) row[15] = Value::Text("v3");
              if (k == 105) row[2] = Value::Text("x");
            }),
       "-196 Index 'v_unique' of table 't' already has the value 'v3'."},
      // Rows of long values go by fewer together, which fail and are upserted as any others.
      {"long values, and a key twice", long_values, "insert into t values (?, ?, ?)", 3,
       rows(30, long_row, at(25, 0, Value::Integer(3))),
       "-193 Table 't' already has a row with the primary key 3."},
      {"an upsert of long values", long_values, "insert into t on existing update values (?, ?, ?)",
       3, rows(30, long_row), "0 30"},
  };
  for (const auto& [name, create, insert, width, inputs, expected] : cases) {
    SCOPED_TRACE(name);
    std::string answers[2], stored[2], records[2], seen[2];
    for (const bool one_by_one : {false, true}) {
      SqlDatabase other{{}, Publishing(one_by_one)};
      ASSERT_TRUE(other.Connect()->transaction().store().Keep({}).ok());
      client = other.Connect();
      client->Check({{create + "; commit", ""}});
      const std::unique_ptr<SqlClient> looking = other.Connect();
      client->Check({{"insert into t (k) values (-1)", ""}});  // kept, whatever follows
      answers[one_by_one] = Execute(*client, Prepare(*client, insert), inputs, width);
      stored[one_by_one] = Stored(*client);
      records[one_by_one] = Pending(*client);
      seen[one_by_one] = looking->Run("select count(*) from t");
      client.reset();
    }
    EXPECT_EQ(answers[1], expected);
    EXPECT_EQ(answers[0], answers[1]);
    EXPECT_EQ(stored[0], stored[1]);
    EXPECT_NE(stored[1].find('\n'), std::string::npos);
    EXPECT_EQ(records[0], records[1]);
    EXPECT_EQ(seen[0], seen[1]);
  }
}

}  // namespace
}  // namespace dbserver::test
