// Variables and the procedure interpreter.
#include "sql_fixture.h"

namespace dbserver::test {
namespace {

using ProcedureTest = SqlTest;

TEST_F(ProcedureTest, Variables) {
  // Variables are not undone by a rollback, and null joins as empty text: @v is first 'a', then
  // 'a' || 'b' || '' || 6 || 'a', the last part being its old value. A SELECT INTO that finds no
  // row leaves the variable as it was, so n stays 12, while several rows are an error. Names
  // ignore case, so N collides with n.
  Check({
      {"create variable @v long binary; create variable n int = 5; set n = n + 1; rollback;"
       "set @v = @v || 0x61; set @v = @v || 'b' || null || n || @v; select @v, n, varexists('N')",
       "ab6a|6|1"},
      {"create table t(n int); insert into t values (n * 2); select n from t", "12"},
      {"select n, 'x' into n, @v from t; select 1 into n from t where n = 0; select n, @v", "12|x"},
      {"select 1 into n from t, systab", "-185"},
      {"set n = 'many'", "-157"},
      {"create variable N char(1)", "-261"},
      {"drop variable n; create variable n char(2); set n = n || 'abc'", "-638"},
      {"drop variable n; set n = 1", "-260"},
  });
}

TEST_F(ProcedureTest, ControlFlow) {
  // For i = 1, 3, 4 and 5 the inner i adds 100 and the outer one adds itself: 101 + 103 + 104 +
  // 105 = 413. At 2 the round is skipped, and at 6 the inner loop leaves the outer by its label.
  // The comparison with null is not true, so -1000 is never set. A plain block keeps its first
  // insert when the second fails, but an atomic one loses both, so only 1 is left in t.
  Check({
      {R"(begin
            declare i, total int default 0;
            rounds: while 1 = 1 loop
              set i = i + 1;
              if i = 2 then continue
              elseif i > 5 then loop leave rounds end loop
              elseif null = 1 then set total = -1000
              else begin declare i int = 100; set total = total + i end; set total = total + i
              end if
            end loop rounds;
            message 'total ', total to client;
            execute immediate 'select i, ' || total;
            return; select 'never'
          end)",
       "6|413"},
      {"begin declare x int end; select x", "-143"},
      {"leave nowhere", "-262"},
      {"create table t(k int primary key)", ""},
      {"begin insert into t values (1); insert into t values (1) end", "-193"},
      {"begin atomic insert into t values (2); insert into t values (2) end", "-193"},
      {"select * from t", "1"},
      {"raiserror 20000 'Stop at %1!.', 7", "-20000"},
  });
  EXPECT_EQ(dba->last_error, "Stop at 7.");
  EXPECT_EQ(dba->messages, std::vector<std::string>{"total 413"});
}

TEST_F(ProcedureTest, ParametersAndResultSets) {
  // Arguments may be named in any order, and one left out takes its default. For sets(5) the sum
  // is 1 + 2 + 3 + 4 + 5, since the condition drops the row with 9. The table scratch ends with
  // its call, so it is unknown outside. Recursion without end must give an error, whether by CALL
  // or from within a query.
  Check({
      {R"(create procedure split(in n int, out half int, inout calls int default 0) begin
            set half = n / 2; set calls = calls + 1
          end;
          create procedure factorial(in n int, out f bigint) begin
            if n < 2 then set f = 1 else call factorial(n - 1, f); set f = f * n end if
          end;
          create procedure sets(in n int default 2) result(a numeric(5,1), b char(3)) begin
            declare local temporary table scratch(x int);
            while n > 0 loop insert into scratch values (n); set n = n - 1 end loop;
            select x, 'one' from scratch order by x; select 9, 'two'
          end;
          create procedure endless() begin call endless() end;
          create variable h int; create variable c int = 4)",
       ""},
      {"call split(9, h, c); select h, c; call split(half = h, n = 20); select h", "4|5 / 10"},
      {"call factorial(10, h); select h", "3628800"},
      {"call sets(); exec sets 1", "1|one;2|one / 9|two / 1|one / 9|two"},
      {"select * from scratch", "-141"},
      {"select sum(s.a) from sets(c) s where b = 'ONE'", "15.0"},
      {"call split()", "-154"},
      {"call split(1, 2, 3, 4)", "-154"},
      {"call split(x = 1)", "-615"},
      {"select * from split(1)", "-156"},
      {"call endless()", "-274"},
      {"create procedure deep() result(x int) select 1 + (select x from deep()); call deep()",
       "-274"},
      {"create temporary procedure roles(a char(9), b char(9), c char(9)) result(r char(40), "
       "p char(9), g char(9), l int) internal name 'sp_displayroles';"
       "select first r from roles(null, null, null)",
       "PUBLIC"},
      {"create temporary procedure mine() select 'temporary'; call mine()", "temporary"},
  });
  // A temporary procedure is known only to the connection that made it.
  database.Connect()->Check({{"call mine()", "-265"}});

  // With and without a value for the OUT parameter's marker.
  const Value eight = Value::Integer(8);
  // The two values go to n and calls, passing over the marker of the OUT parameter, so the outputs
  // are 8 / 2 = 4 and 8 + 1 = 9.
  EXPECT_EQ(dba->Show(Must(dba->Execute("call split(?, ?, ?)", {eight, eight})).outputs), "4|9");
  EXPECT_EQ(dba->Show(Must(dba->Execute("call split(?, ?)", {eight, Value()})).outputs), "4");
  EXPECT_EQ(dba->Show(Must(dba->Execute("call split(?, null)", {eight})).outputs), "4");
  EXPECT_EQ(dba->Execute("call split(?, null)").status().code(), Code::kNotEnoughValues);
}

TEST_F(ProcedureTest, AnEndlessLoopCanBeCancelled) {
  // The probe asks for cancellation from the start, so both the interpreter's empty loop and a
  // single long join must consult it while they run.
  dba->transaction().party().probe = [] { return true; };
  Check({{"loop end loop", "-299"},
         {"select count(*) from systabcol a, systabcol b, systabcol c, systabcol d, systabcol e",
          "-299"}});
}

}  // namespace
}  // namespace dbserver::test
