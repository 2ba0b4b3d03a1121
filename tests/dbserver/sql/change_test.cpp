// INSERT, UPDATE and DELETE under keys, triggers, cursors and transactions.
#include <sqlite3.h>

#include <thread>

#include "dbserver/engine/session.h"
#include "dbserver/query/bridge.h"
#include "sql_fixture.h"

namespace dbserver::test {
namespace {

using ChangeTest = SqlTest;

// Each expected text is the statement's code, then its row count. Code 100 marks a statement that
// found no row, while an insert that skips its one row still gives 0 with a count of 0. The self
// join pairs two rows with two, four pairs in all, yet counts the 2 rows it changes.
TEST_F(ChangeTest, RowCountsAndWarnings) {
  Check({{"create table t(a int, b int, primary key (a, b)); create table bag(x int)", ""}});
  const std::vector<Case> cases{
      {"insert into t values (1, 1), (1, 2)", "0 2"},
      {"insert into t(a, b) on existing update values (1, 1)", "0 1"},
      {"insert into t on existing skip values (1, 1)", "0 0"},
      {"insert into bag select a from t", "0 2"},
      {"update first bag set x = 2 where x = 1", "0 1"},
      {"delete first from bag where x in (1, 2)", "0 1"},
      {"update u set b = u.b + 10 from t u, t other where other.a = u.a", "0 2"},
      {"delete \"DBA\".\"t\" where a = 9", "100 0"},
      {"delete from DBA.t from DBA.t ft where not exists (select 1 from bag where x = ft.b)",
       "0 2"},
      {"begin execute immediate 'delete t' end", "100 0"},
      {"select * from t", "100 0"},
  };
  // The cases share their tables and must run in this order. The join update turns b into 11 and
  // 12, for example, so no x left in bag matches and the delete with NOT EXISTS takes both rows.
  for (const auto& [sql, expected] : cases) {
    const Outcome outcome = Must(dba->Execute(sql));
    EXPECT_EQ(Concat(static_cast<int>(outcome.code), ' ', outcome.row_count), expected) << sql;
  }
  // Execute fails a query that yields a second row, whereas Check accepts results of several rows.
  EXPECT_EQ(dba->Execute("select 1 union select 2").status().code(), Code::kTooManyRows);
}

// An insert keeps its buffers from one execution to the next; one that runs again while its values
// are worked out, through a procedure of its own, fills buffers of its own.
TEST_F(ChangeTest, AnInsertRunAgainWithinItsOwnValues) {
  // The insert for 3 needs nested(2) for its second value, which starts the insert for 2, and so
  // on down to nested(0), which inserts nothing. The row for 1 is therefore finished first. With
  // shared buffers, an outer row could go in with the n or note of an inner one.
  Check({
      {R"(create table nest(n int primary key, below int, note varchar(9));
          create procedure nested(in n int) result(x int) begin
            if n > 0 then
              insert into nest values (n, (select x from nested(n - 1)), 'level ' || n)
            end if;
            select n
          end;
          select x from nested(3))",
       "3"},
      {"select list(n || ':' || below || ':' || note order by n) from nest",
       "1:0:level 1,2:1:level 2,3:2:level 3"},
  });
}

TEST_F(ChangeTest, AFailedStatementLeavesNothing) {
  // A failure in a later row must undo the earlier ones: (4, 'b', 1) goes when key 1 repeats, and
  // n = 2 - k gives 1 for the first key but 0 for the second, which breaks the check. Unique text
  // ignores case, so 'A' meets 'a', yet two nulls may stand side by side. Rolling back to s also
  // discards the later savepoint r, and the full rollback empties the table without removing it.
  Check({
      {"create table t(k int primary key, u varchar(5) unique, n int not null default 7 "
       "check (n > 0)); insert into t(k, u) values (1, 'a'), (2, null), (3, null)",
       ""},
      {"insert into t values (4, 'b', 1), (1, 'c', 1)", "-193"},
      {"insert into t values (4, 'A', default)", "-196"},
      {"update t set n = 2 - k", "-209"},
      {"update t set n = null where k = 3", "-195"},
      {"insert into t(u) values ('z')", "-195"},
      {"insert into t values (4)", "-207"},
      {"insert into t(k, k) values (4, 5)", "-110"},
      {"select * from t", "1|a|7;2|NULL|7;3|NULL|7"},
      {"savepoint s; delete t where k = 1; savepoint r; delete t; rollback to savepoint s;"
       "select count(*) from t",
       "3"},
      {"rollback to savepoint r", "-220"},
      {"rollback; select count(*) from t", "0"},
  });

  // The statement has one marker, so an array of keys is as many executions as it has values. The
  // text "2" is converted to the column's integer.
  const Prepared insert = Must(dba->session->Prepare("insert into t(k) values (?)"));
  const auto insert_all = [&](const Row& keys) {
    return dba->Request([&] { return dba->session->ExecuteArray(insert, keys, keys.size()); });
  };
  EXPECT_EQ(Must(insert_all({Value::Integer(1), Value::Text("2")})).row_count, 2);
  // Key 3 is new and key 1 is taken. The array fails as a whole, so the list below shows no 3.
  EXPECT_FALSE(insert_all({Value::Integer(3), Value::Integer(1)}).ok());
  Check({{"select list(k) from t", "1,2"}});
}

// A column list may name the columns in any order and case; each is found once, by its name.
TEST_F(ChangeTest, ColumnListsInAnyOrderAndCase) {
  // Columns left out take their default, or null where there is none: (C, A) with 7 and 8 gives
  // 8|NULL|7|4. Quoting does not make a name case-sensitive, so b and "B" are a duplicate, and "d"
  // does not match the column "d e".
  Check({
      {"create table t(a int, \"B\" int, c int default 3, \"d e\" int default 4)", ""},
      {"insert into t(a, b, c, \"d e\") values (1, 2, 5, 6)", ""},
      {"insert into t(C, A) values (7, 8)", ""},
      {"insert into t(b, \"D E\", A) values (9, 10, 11)", ""},
      {"insert into t(a, c, b) values (12, 13, 14)", ""},
      {"insert into t(a, b, A) values (0, 0, 0)", "-110"},
      {"insert into t(b, c, \"B\") values (0, 0, 0)", "-110"},
      {"insert into t(a, \"d\") values (0, 0)", "-143"},
      {"select * from t order by a", "1|2|5|6;8|NULL|7|4;11|9|3|10;12|14|13|4"},
  });
}

// An upsert's new row goes in with one write, so what the write alone would let through is
// checked here: another unique index, the rules of a row that only an update makes whole, a
// temporary table's store, and triggers, which see the insert or the update that it became.
TEST_F(ChangeTest, UpsertsUnderKeysAndRules) {
  // The same cases run on a permanent and on a temporary table, and the drop at the end frees the
  // name for the second pass.
  for (const char* const create : {"create table", "declare local temporary table"}) {
    Check({{Concat(create,
                   " t(k int primary key, u varchar(5) unique, n int not null check (n > 0))"),
            ""}});
    // The third row of the first insert updates the row that the first one made, giving 1|c|3. An
    // update keeps the columns that are not listed, so (2, 'd') leaves n at 2, but the same list
    // for the new key 5 lacks n and fails. The skip passes over key 2 and still inserts key 7.
    Check({
        {"insert into t on existing update values (1, 'a', 1), (2, 'b', 2), (1, 'c', 3)", ""},
        {"insert into t on existing update values (3, 'c', 1)", "-196"},
        {"insert into t(k, u) on existing update values (2, 'd')", ""},
        {"insert into t(k, u) on existing update values (5, 'e')", "-195"},
        {"insert into t on existing update values (2, 'c', 1)", "-196"},
        {"insert into t on existing update values (6, 'f', 0)", "-209"},
        {"insert into t on existing skip values (2, 'x', 9), (7, 'g', 7)", ""},
        {"select * from t order by k", "1|c|3;2|d|2;7|g|7"},
        {"drop table t", ""},
    });
  }
  // The second pair finds the key that the first has just inserted, so it must fire the update
  // trigger and not the insert trigger.
  Check({
      {"create table u(k int primary key, v int); create table seen(what varchar(9), k int);"
       "create trigger i before insert on u referencing new as r for each row "
       "insert into seen values ('insert', r.k);"
       "create trigger p before update on u referencing new as r for each row "
       "insert into seen values ('update', r.k)",
       ""},
      {"insert into u on existing update values (1, 1), (1, 2); select * from seen; select * "
       "from u",
       "insert|1;update|1 / 1|2"},
  });
}

TEST_F(ChangeTest, ForeignKeys) {
  // The foreign key of keep names its columns in another order than the primary key of p, and a
  // null in it exempts the row from the check. The upsert must change its row in place, since a
  // delete and insert would cascade into follow. The rows of tree arrive children first, so
  // references are checked no earlier than the end of the statement. With wait_for_commit on,
  // violations wait for the commit, which CREATE TABLE also performs. The last rollback brings
  // back (8, 'q') beside (1, 'x'), hence 2.
  Check({
      {R"(create table p(a int, b char(1), v int, primary key (a, b));
          create table keep(b char(1), a int, foreign key (b, a) references p(b, a));
          create table follow(a int, b char(1),
                              foreign key references p on delete cascade on update cascade);
          create table forget(a int, b char(1), foreign key references p on delete set null);
          create table tree(id int primary key, up int references tree on delete cascade);
          insert into p values (1, 'x', 0), (2, 'y', 0), (3, 'z', 0);
          insert into keep values ('X', 1), (null, 9); insert into follow values (2, 'y');
          insert into forget values (3, 'z'); commit)",
       ""},
      {"insert into keep values ('y', 1)", "-194"},
      {"delete p where a = 1", "-198"},
      {"insert into p on existing update values (2, 'y', 5); select count(*) from follow", "1"},
      {"update p set a = 4 where a = 2; select * from follow", "4|y"},
      {"delete p where a > 1; select count(*) from follow; select * from forget", "0 / NULL|NULL"},
      {"insert into tree values (3, 2), (2, 1), (1, null); delete tree where id = 2; select id "
       "from tree",
       "1"},
      {"commit; set temporary option wait_for_commit = on; insert into keep values ('q', 8)", ""},
      {"commit", "-194"},
      {"insert into p values (8, 'q', 0); commit; delete p where a = 8", ""},
      {"create table committing(x int)", "-198"},
      {"rollback; select count(*) from p", "2"},
  });
}

TEST_F(ChangeTest, DefaultsAndCounters) {
  // Column g stays null until the database has an id; with id 3 and a partition of 100 its first
  // number is 3 * 100 + 1 = 301. A null for id, a primary key, draws the next number, 51 after the
  // explicit 50, while a null given to g is stored. The update moves the stamp of row 50 on from
  // the year 2000, so three rows count.
  Check({
      {"create table t(id int primary key default autoincrement, who varchar(9) default last user, "
       "stamp timestamp default timestamp, g bigint default global autoincrement(100), "
       "c char(2) default 'x' || 'y')",
       ""},
      {"insert into t default values; insert into t(id, stamp) values (50, '2000-01-01');"
       "set option public.global_database_id = 3; insert into t(id) values (null);"
       "select id, who, g, c from t; select @@identity",
       "1|DBA|NULL|xy;50|DBA|NULL|xy;51|DBA|301|xy / 301"},
      {"update t set c = 'z' where id = 50; select count(*) from t where year(stamp) > 2000", "3"},
      {"insert into t(g) values (null); select id, g from t where id > 51", "52|NULL"},
      {"delete t where id > 1; commit", ""},
      {"create table bad(x int default 'many')", "-157"},
      {"create table bad(x int check (y > 0))", "-143"},
  });
  // The counters outlive both the deleted rows and the restart: the next numbers are 53 and 302,
  // though only the row with id 1 remained.
  dba.reset();
  database.Restart();
  database.Connect()->Check({{"insert into t values (); select max(id), max(g) from t", "53|302"}});
}

TEST_F(ChangeTest, Triggers) {
  // The before trigger raises 3 to 10 ahead of the after trigger, which logs "+>10"; the missing
  // old value joins as empty text. The error for 13 undoes the whole insert, audit lines included.
  // The resolve trigger runs only if the verified value differs from the stored one: 100 matches
  // and gives 105, then 50 does not, and 105 + 51 - 50 gives 106. A trigger that sets itself off
  // again ends in -274.
  Check({
      {R"(create table t(k int primary key, v int, w int); create table audit(line varchar(40));
          create trigger round_up before insert, update of v on t referencing new as n for each row
          when (n.v < 10) begin set n.v = 10 end;
          create trigger tell after insert, update, delete on t referencing old as o new as n
          for each row begin
            if n.v = 13 then raiserror 17013 'Unlucky %1!', n.k end if;
            insert into audit values (if inserting then '+' else '' endif || o.v || '>' || n.v);
          end;
          create trigger merge resolve update on t referencing old as o new as n remote as r
          for each row begin set n.w = o.w + n.w - r.w end;
          create trigger once after delete on t begin insert into audit values ('done') end)",
       ""},
      {"insert into t values (1, 3, 100), (2, 20, 0); update t set v = 11 where k = 1;"
       "delete t where k = 2; select list(line, ' ') from audit",
       "+>10 +>20 10>11 20> done"},
      {"delete audit; insert into t values (3, 30, 0), (4, 13, 0)", "-17013"},
      {"select count(*) from audit; select count(*) from t", "0 / 1"},
      {"update t set w = 105 verify (w) values (100) where k = 1; select w from t", "105"},
      {"update t set w = 51 verify (w) values (50) where k = 1; select w from t", "106"},
      {"delete audit; set temporary option fire_triggers = 'off'; insert into t values (5, 1, 0);"
       "set temporary option fire_triggers =; select v from t where k = 5; select * from audit",
       "1 / "},
      {"alter trigger once after delete on t begin commit end; delete t", "-267"},
      {"create or replace trigger once after insert on audit for each row "
       "insert into audit values ('again'); insert into audit values ('x')",
       "-274"},
      {"drop trigger once; drop trigger once", "-268"},
  });
}

TEST_F(ChangeTest, TemporaryTablesNeitherCommitNorAreRolledBack) {
  // Creating or dropping a temporary table must not commit: both rollbacks still take back the
  // rows of t. The rollback also empties #d, but not kept, which is not transactional. The commit
  // empties gone and leaves #d its rows.
  Check({
      {"create table t(k int); insert into t values (1);"
       "create table #d(name varchar(9) not null unique, value int);"
       "declare local temporary table gone(x int);"
       "declare local temporary table kept(x int default autoincrement) not transactional;"
       "insert into #d values ('a', 1); insert into kept values (); rollback;"
       "select count(*) from t; select count(*) from #d; select * from kept",
       "0 / 0 / 1"},
      {"insert into #d values ('a', 1), ('b', 2); insert into gone values (1); commit;"
       "update #d set value = 5 where name = 'A'; select * from #d; select * from gone",
       "a|5;b|2 / "},
      {"insert into #d values ('c', 3), ('B', 4)", "-196"},
      {"insert into t select value from #d; drop table #d; drop table #d", "-141"},
      {"rollback; select count(*) from t", "0"},
  });
  // A declared temporary table belongs to its connection, so another one finds no such name.
  database.Connect()->Check({{"select * from kept", "-141"}});
}

// One client thread has two connections, and the first is in the middle of a transaction.
TEST_F(ChangeTest, AnErrorHookWritesBesideAnOpenTransaction) {
  // Both connections carry this thread number. If the second waited for the transaction of the
  // first, the one thread driving both could never go on to end it.
  constexpr uint32_t kThread = 7;
  Check({{R"(create table work(k int primary key);
             create table errors(id int primary key default autoincrement, line long varchar);
             create procedure hook() begin
               insert into errors(line) select value || (select count(*) from work) from #hook_dict;
             end)",
          ""}});
  const auto first = database.Connect("DBA", "sql", kThread);
  const auto second = database.Connect("DBA", "sql", kThread);
  first->Check({{"insert into work values (1), (2)", ""}});
  second->Check(
      {{"create table #hook_dict(name char(9), value char(9));"
        "insert into #hook_dict values ('n', 'saw '); execute \"DBA\".hook; commit",
        ""}});
  // The hook counted the two uncommitted rows, hence "saw 2". Its own row was committed by the
  // second connection and outlasts this rollback.
  first->Check({{"rollback", ""}});
  Check({{"select count(*) from work; select * from errors", "0 / 1|saw 2"}});
}

TEST_F(ChangeTest, WritersAndSchemaChangesInManyThreads) {
  constexpr int kThreads = 3;
  constexpr int kRounds = 20;
  Check({{"create table t(k int primary key, n int); insert into t values (1, 0); commit", ""}});
  std::vector<std::jthread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread owns its connection through the capture, made before the thread starts.
    threads.emplace_back([client = database.Connect()] {
      for (int round = 0; round < kRounds; ++round) {
        client->Check(
            {{"update t set n = n + 1 where k = 1; commit; select count(n) from t", "1"}});
      }
    });
  }
  // The column changes type and back while the writers update it. Whole numbers pass through
  // numeric(9,0) unchanged, so no increment may be lost.
  for (int round = 0; round < kRounds / 4; ++round) {
    Check({{"alter table t alter n numeric(9,0); alter table t alter n int", ""}});
  }
  // Destroying a jthread joins it, so the total is read only after the last commit: 3 threads of
  // 20 rounds give 60.
  threads.clear();
  Check({{"select n from t", std::to_string(kThreads * kRounds)}});
}

TEST_F(ChangeTest, CursorsSurviveCommitAndChangeRows) {
  Check(
      {{"create table t(k int primary key, v varchar(9), d int default 4);"
        "insert into t(k, v) values (1, 'a'), (2, 'b'), (3, 'c')",
        ""}});
  // Row positions count from 0 in the order at opening: 0 is key 1, 1 is key 2 and 2 is key 3.
  // They stay put through the commit and the changes below.
  const auto cursor = Must(dba->Open("select k, v from t order by k", {}, "c"));
  const auto code = [&](auto work) { return dba->Request(work).code(); };
  Check({{"commit", ""}});
  const Row changed{Value::Integer(20), Value::Text("B")};
  EXPECT_EQ(code([&] { return cursor->Update(1, changed); }), Code::kOk);
  EXPECT_EQ(code([&] { return cursor->Delete(0); }), Code::kOk);
  EXPECT_EQ(code([&] { return cursor->Delete(0); }), Code::kNoCurrentRow);
  // Two rows lie end to end, each with the cursor's columns k and v. Column d is not among them
  // and takes its default 4.
  const Row added{Value::Integer(7), Value(), Value::Integer(8), Value::Text("h")};
  EXPECT_EQ(code([&] { return cursor->Put(added, 2); }), Code::kOk);
  EXPECT_EQ(code([&] { return cursor->Put(added, 2); }), Code::kPrimaryKeyNotUnique);
  cursor->SetCurrent(1);
  EXPECT_TRUE(dba->Execute("update t set v = v || ? where current of C", {Value::Text("!")}).ok());
  // The cursor still lists the row deleted through it, shows the changed one with its new key, and
  // leaves out the rows that were put in. The table itself is checked below.
  EXPECT_EQ(dba->Rows(*cursor), "1|a;20|B!;3|c");
  cursor->SetCurrent(2);
  EXPECT_TRUE(dba->Execute("delete t where current of c").ok());
  Check({{"select * from t", "7|NULL|4;8|h|4;20|B!|4"}});

  // The key is not selected, yet the update must reach the right row: descending, the keys are 20
  // and 8, so position 1 is key 8.
  const auto keyless = Must(dba->Open("select v from t where k > 7 order by k desc"));
  EXPECT_EQ(code([&] { return keyless->Update(1, Row{Value::Text("H")}); }), Code::kOk);
  Check({{"select v from t where k = 8", "H"}});

  // A row of an aggregate stands for no single table row, so it cannot be deleted.
  const auto grouped = Must(dba->Open("select max(k) from t"));
  EXPECT_EQ(code([&] { return grouped->Delete(0); }), Code::kNotUpdatable);
  const auto inserter = Must(dba->Open("insert into t(k) values (?)"));
  EXPECT_EQ(code([&] { return inserter->Put(Row{Value::Integer(9)}, 1); }), Code::kOk);
  Check({{"select count(*) from t", "4"}});
}

// A statement whose last lease bound every parameter is lent to the next lessee with none bound,
// unless that lessee binds every parameter too.
TEST_F(ChangeTest, ALeaseSeesNoValueBoundByTheLastOne) {
  const auto run = [&](Bridge::Binding binding, bool bind_second) {
    return Must(dba->Request([&]() -> Result<std::string> {
      Bridge::Lease lease = TRY(Bridge::Write(dba->session->session(), "SELECT ?1, ?2", binding));
      TRY(lease.Check(sqlite3_bind_int64(lease.get(), 1, 1)));
      if (bind_second) TRY(lease.Check(sqlite3_bind_int64(lease.get(), 2, 2)));
      if (!TRY(lease.Step())) return std::string("no row");
      // SQLite numbers parameters from 1 but result columns from 0, so column 1 shows parameter 2.
      // A parameter without a binding reads as null.
      const bool second_null = sqlite3_column_type(lease.get(), 1) == SQLITE_NULL;
      return Concat(sqlite3_column_int64(lease.get(), 0), '|',
                    second_null ? "NULL" : std::to_string(sqlite3_column_int64(lease.get(), 1)));
    }));
  };
  using enum Bridge::Binding;
  // Each run that leaves the second parameter out follows one that bound it to 2, under either
  // kind of binding, so a leftover value would show as "1|2".
  EXPECT_EQ(run(kEvery, true), "1|2");
  EXPECT_EQ(run(kSome, false), "1|NULL");
  EXPECT_EQ(run(kSome, true), "1|2");
  EXPECT_EQ(run(kSome, false), "1|NULL");
  EXPECT_EQ(run(kEvery, true), "1|2");
  EXPECT_EQ(run(kEvery, true), "1|2");
  EXPECT_EQ(run(kSome, false), "1|NULL");
}

// Writes what it hears into a string of the test's, which must outlive it. Recorders of several
// sessions would share that one string.
class Recorder final : public Listener {
 public:
  explicit Recorder(std::string& events) : events_(events) {}

  Status BeforeRow(const RowChange& change) override {
    // A delete has no row after it and is let through. The first column is read as an integer, so
    // the tables that are heard must begin with one.
    const bool refused = change.after != nullptr && change.after->front().integer() == 13;
    return refused ? Fail(Code::kRunTime, "Refused.") : Status();
  }
  Status AfterRow(const RowChange& change) override {
    // An insert adds "+", a delete "-" and an update "-+", each before the table's name.
    events_ += Concat(change.before ? "-" : "", change.after ? "+" : "", change.table.name, ' ');
    return {};
  }
  void EnterTrigger(TriggerCause) override { events_ += "( "; }
  void LeaveTrigger(TriggerCause) override { events_ += ") "; }
  Status AfterSchemaChange(std::string_view statement) override {
    // The statement replaces the whole text, so row events from before it are lost and only the
    // last schema change remains.
    events_ = statement;
    return {};
  }

 private:
  std::string& events_;
};

TEST(ListenerTest, HearsRowsAndSchemaChangesButNoSecrets) {
  std::string events;
  Registry registry;
  // The listener is registered before the database is built on the registry. The string is
  // declared first and so destroyed last.
  registry.AddListener([&](Session&) { return std::make_unique<Recorder>(events); });
  SqlDatabase database({}, registry);
  const auto dba = database.Connect();

  dba->Check({{"grant connect to eve identified by Hush", ""}});
  // The password must not appear in the heard statement, yet running that statement on another
  // database must let the user log in with it.
  EXPECT_EQ(events.find("Hush"), std::string::npos);
  SqlDatabase replica;
  replica.Connect()->Check({{events, ""}});
  EXPECT_EQ(replica.Dial()->LogIn("eve", "Hush"), Code::kOk);

  dba->Check(
      {{"create table p(k int primary key); create table c(k int references p "
        "on delete cascade)",
        ""}});
  EXPECT_EQ(std::exchange(events, ""), "create table c(k int references p on delete cascade)");
  dba->Check(
      {{"create table #t(x int); insert into #t values (1); insert into p values (1);"
        "insert into c values (1); update p set k = k; delete p; insert into p values (13)",
        "-300"}});
  // The temporary table leaves no mark, neither for its creation nor for its row. An update that
  // changes nothing is still heard, the cascaded delete comes after its parent's and between the
  // trigger marks, and the refused row 13 never reaches AfterRow.
  EXPECT_EQ(events, "+p +c -+p -p ( -c ) ");
}

}  // namespace
}  // namespace dbserver::test
