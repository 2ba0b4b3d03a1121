// Received statements, many of which reach the server together: whatever fails among them, the
// agent says, calls and leaves exactly what it would running them one at a time.
#include <gmock/gmock.h>

#include "replication/receive/receiving.h"

namespace admintool {
namespace {

// The parameter is the number of threads that Receive gives the agent. The expectations do not
// depend on it, so the same rows, calls and output must come from both values.
class ReceivedStatements : public test::Receiving, public testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    // The base goes first, since it creates orders, which the trigger and the first row below
    // need.
    Receiving::SetUp();
    // The option names the procedure that gets the text of an error, and heard keeps those calls
    // in order by its autoincrement key. The foreign key is checked on commit, so insert into
    // child values (1, 99) passes as a statement and fails at the COMMIT. Row 1 gives the message
    // a taken key and a note to conflict with.
    Run(R"(create table heard(n int default autoincrement primary key, t long varchar);
      create procedure dbo.whine(in t long varchar) begin insert into DBA.heard(t) values (t); end;
      set option PUBLIC.Replication_error = 'dbo.whine';
      create table parent(k int primary key);
      create table child(k int primary key, p int null references parent check on commit);
      create trigger merge resolve update on orders referencing old as o new as n remote as r
        for each row begin insert into heard(t) values ('resolved ' || o.note || '/' || r.note)
        end;
      insert into orders values (1, 'here', null); commit)");
    // Sends errors and ordinary messages to one recorder and makes the agent verbose, so the place
    // of an error among the statements can be compared.
    transcript = &said;
  }

  std::string Rows() {
    return Value("select list(k || ':' || isnull(note, '-'), ' ' order by k) from orders");
  }
  std::string Heard() { return Value("select list(t, '\n' order by n) from heard"); }

  test::MessageRecorder said;
};

// In one group: a key that is taken in the middle of a run, an update that finds nothing, a
// statement that needs the variable created just before it, one that does not parse, one on a table
// that does not exist and a conflict that the resolve trigger settles; then a transaction that
// fails at its commit rolls the group back, and it is applied again one transaction at a time.
TEST_P(ReceivedStatements, FailuresInsideARunAreReportedAsOneAtATime) {
  using test::Transaction;
  // The transactions hold 13, 2 and 2 statements. That makes 17, under the 20 operations given to
  // Receive below, so they form one group. The question mark, comment signs and dashes inside
  // quotes are data and must arrive unchanged. The line break that ends the insert of row 3 is
  // kept in the transcript, where it leaves an empty line.
  Send("east", Header(0, 30),
       Transaction({"insert into orders values (2, 'a ? /* in quotes */', null)",
                    "insert into orders values (1, 'taken', null)",
                    "insert into orders /* a comment */ values (3, 'three', null);\n",
                    "update orders set note = 'none' where k = 99", "create variable v int",
                    "set v = 40", "insert into orders values (v, 'from v', null)",
                    "insert into orders values (5, 'bad' null)",
                    "INSERT into orders values (6, 'six', null)", "insert into nowhere values (1)",
                    "update orders set note = 'remote' verify (note) values ('old') where k = 1",
                    "delete from orders where k = 3", "insert into orders values (7, '--', null)"},
                   10) +
           Transaction(
               {"insert into orders values (8, 'eight', null)", "insert into child values (1, 99)"},
               20) +
           Transaction({"insert into orders values (9, 'nine', null)",
                        "insert into orders values (9, 'again', null)"},
                       30));

  ASSERT_EQ(Receive(GetParam(), 20), 0) << said.text();
  // A failing statement costs just itself: 9 'nine' stays although the second insert of 9 fails. A
  // failing commit costs its transaction, so 8 is missing. Row 3 was inserted and deleted again,
  // and 40 is the value of v.
  EXPECT_EQ(Rows(), "1:remote 2:a ? /* in quotes */ 6:six 7:-- 9:nine 40:from v");
  // The first five calls come from the group and outlast its rollback. The trigger's row from that
  // pass does not, so 'resolved here/old' stands once, from the second pass: here is the note in
  // the table, old the value that the update verified. A failed commit is passed on without a
  // statement.
  EXPECT_EQ(Heard(), R"(Table 'orders' already has a row with the primary key 1. (-193)
insert into orders values (1, 'taken', null)
Syntax error near 'null' on line 1. (-131)
insert into orders values (5, 'bad' null)
There is no table or view 'nowhere'. (-141)
insert into nowhere values (1)
Table 'orders' already has a row with the primary key 9. (-193)
insert into orders values (9, 'again', null)
Foreign key 'parent' of table 'child' refers to a row that does not exist. (-194)
Table 'orders' already has a row with the primary key 1. (-193)
insert into orders values (1, 'taken', null)
Syntax error near 'null' on line 1. (-131)
insert into orders values (5, 'bad' null)
There is no table or view 'nowhere'. (-141)
insert into nowhere values (1)
resolved here/old
Foreign key 'parent' of table 'child' refers to a row that does not exist. (-194)
Table 'orders' already has a row with the primary key 9. (-193)
insert into orders values (9, 'again', null))");
  // The position reaches the message's last commit even though the transaction at 20 was rolled
  // back.
  EXPECT_EQ(Received("east"), "30");
  const std::string text = said.text();
  // Cuts off what the agent says before the first message; without that message find would give
  // npos and substr would throw. The first pass has one COMMIT for all 17 statements, the second
  // one for each transaction. The second pass creates v again without an error, so the first
  // pass's variable must not be in the way.
  EXPECT_EQ(text.substr(text.find("Applying")),
            R"(Applying message from "east" (0-0000000000-0000000030-0).
insert into orders values (2, 'a ? /* in quotes */', null)
insert into orders values (1, 'taken', null)
SQL statement failed (-193): Table 'orders' already has a row with the primary key 1.
The statement that failed:
insert into orders values (1, 'taken', null)
insert into orders /* a comment */ values (3, 'three', null);

update orders set note = 'none' where k = 99
create variable v int
set v = 40
insert into orders values (v, 'from v', null)
insert into orders values (5, 'bad' null)
SQL statement failed (-131): Syntax error near 'null' on line 1.
The statement that failed:
insert into orders values (5, 'bad' null)
INSERT into orders values (6, 'six', null)
insert into nowhere values (1)
SQL statement failed (-141): There is no table or view 'nowhere'.
The statement that failed:
insert into nowhere values (1)
update orders set note = 'remote' verify (note) values ('old') where k = 1
delete from orders where k = 3
insert into orders values (7, '--', null)
insert into orders values (8, 'eight', null)
insert into child values (1, 99)
insert into orders values (9, 'nine', null)
insert into orders values (9, 'again', null)
SQL statement failed (-193): Table 'orders' already has a row with the primary key 9.
The statement that failed:
insert into orders values (9, 'again', null)
COMMIT
SQL statement failed (-194): Foreign key 'parent' of table 'child' refers to a row that does not exist.
ROLLBACK
Applying message from "east" (0-0000000000-0000000030-0).
insert into orders values (2, 'a ? /* in quotes */', null)
insert into orders values (1, 'taken', null)
SQL statement failed (-193): Table 'orders' already has a row with the primary key 1.
The statement that failed:
insert into orders values (1, 'taken', null)
insert into orders /* a comment */ values (3, 'three', null);

update orders set note = 'none' where k = 99
create variable v int
set v = 40
insert into orders values (v, 'from v', null)
insert into orders values (5, 'bad' null)
SQL statement failed (-131): Syntax error near 'null' on line 1.
The statement that failed:
insert into orders values (5, 'bad' null)
INSERT into orders values (6, 'six', null)
insert into nowhere values (1)
SQL statement failed (-141): There is no table or view 'nowhere'.
The statement that failed:
insert into nowhere values (1)
update orders set note = 'remote' verify (note) values ('old') where k = 1
delete from orders where k = 3
insert into orders values (7, '--', null)
COMMIT
insert into orders values (8, 'eight', null)
insert into child values (1, 99)
COMMIT
SQL statement failed (-194): Foreign key 'parent' of table 'child' refers to a row that does not exist.
ROLLBACK
insert into orders values (9, 'nine', null)
insert into orders values (9, 'again', null)
SQL statement failed (-193): Table 'orders' already has a row with the primary key 9.
The statement that failed:
insert into orders values (9, 'again', null)
COMMIT
The message agent has finished.
)");
}

INSTANTIATE_TEST_SUITE_P(Receive, ReceivedStatements, testing::Values(0u, 4u),
                         [](const auto& param) { return std::to_string(param.param) + "Workers"; });

}  // namespace
}  // namespace admintool
