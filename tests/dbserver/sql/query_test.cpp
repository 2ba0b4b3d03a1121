// Expressions and queries, above all where SQLite alone would answer otherwise.
#include "sql_fixture.h"

namespace dbserver::test {
namespace {

using QueryTest = SqlTest;

// The cases run in order on one connection, and a failing script shows as its bare error code. A
// negative number in the expected text can therefore be either: "-158" is the error of an
// overflow, while the "-1" and "-20" from `~0` and `- (2 + 3) * 4` are values.
TEST_F(QueryTest, LiteralsAndOperators) {
  // The form of a literal decides its arithmetic: 7 / 2 stays an integer and gives 3, 1.10 * 3
  // keeps two decimals and gives 3.30, and 1e0 / 4 gives 0.25. Integers that overflow 64 bits
  // fail, but 18446744073709551615 + 1 is still exact. In `||` a null counts as an empty string,
  // so `null || null` prints as nothing between the bars, where a null would print as NULL.
  Check({
      {R"(select 'a\\b\x41''\q', 0x4142, 0x141 = 0x0141, N'é')", R"(a\bA'\q|AB|1|é)"},
      {"select 'a' || null || 1, null || null, byte_length(0x00 || 0xff || null)", "a1||2"},
      {"select 7 / 2, 7 % 4, -7 / 2.0, 1.10 * 3, 1e0 / 4, 6 & 3, ~0, - (2 + 3) * 4",
       "3|3|-3.500000|3.30|0.25|2|-1|-20"},
      {"select 0.1 + 0.2, 18446744073709551615 + 1, -9223372036854775808",
       "0.3|18446744073709551616|-9223372036854775808"},
      {"select 9223372036854775807 + 1", "-158"},
      {"select 1 / 0", "-628"},
      {"select if 1 = 1 then 'y' else 'n' endif, if 1 = 2 then 1 end if, "
       "if null = 1 then 'y' else 'n' endif",
       "y|NULL|NULL"},
      {"select case 'B' when 'a' then 1 when 'b' then 2.5 end, case when 1 > 2 then 1 else 0 end",
       "2.5|0"},
      {"select isnull(null, 'x'), ifnull(null, 1, 2), ifnull(5, 1), nullif('a', 'A')",
       "x|1|NULL|NULL"},
      {"select 2 between 1 and 3, 'b' in ('A', 'B'), 5 not in (1, null), '10' > 9", "1|1|NULL|1"},
      {"select 1 -- one\n /* two */ + 1 // three", "2"},
      {"select \"nothing\"", "-143"},
      {"select 1 where 'a'", "-131"},
      {"select 12abc", "-131"},
      {"select 'open", "-131"},
      {"select nosuch(1)", "-265"},
      {"select left('a')", "-154"},
      {"select " + std::string(500, '(') + '1' + std::string(500, ')'), "-890"},
  });
}

// The chains are long but flat, unlike the 500 nested parentheses above that end in -890. An
// operator chain must not use up depth for each operand.
TEST_F(QueryTest, LongChainsNeedNoDepth) {
  std::string text = "select length('x'";
  std::string condition = "1 = 0";
  // Starting at 1 adds 399 operands to the first 'x', which makes the length 400. Of the
  // comparisons only the last, 399 = 399, is true, so the row appears only if the condition is
  // evaluated to its very end.
  for (int i = 1; i < 400; ++i) {
    text += " || 'x'";
    condition += " or 399 = " + std::to_string(i);
  }
  EXPECT_EQ(dba->Run(text + ") where " + condition), "400") << dba->last_error;
}

// SQLite's parser takes only some twenty calls, or thirty comparisons, within each other.
TEST_F(QueryTest, DeepExpressionsNeedNoDepthOfSqlite) {
  const auto repeat = [](std::string_view text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) repeated += text;
    return repeated;
  };
  // The repeat counts are chosen so that a lost or doubled level changes the answer. 141 minus
  // signs leave -5 while 140 `~` cancel out to 5, and 141 `not` before a false comparison give a
  // row while 140 give none. Forty doublings of 1.5 make 1649267441664.0. The minus signs are
  // written with spaces because two together would start a comment. Overflow and division by zero
  // must still be reported when they happen at the end of a long chain.
  Check({
      {"select+4+4+4+4+8444444444444444444444444444444443+4+4+4++44+4+4+4++4444444444444/"
       "4550956294444444444+4+4+4++44+4+4+4+++++++++++5",
       "8444444444444444444444444444444600"},
      {"select top 00000000000000000056626315987390010++++++++" + repeat("~", 60) + "5", "5"},
      {"select " + repeat("1+", 140) + "1, " + repeat("2*", 40) + "1.5", "141|1649267441664.0"},
      {"select " + repeat("- ", 141) + "5, " + repeat("~", 140) + "5", "-5|5"},
      {"select " + repeat("abs(", 60) + "-1.50" + std::string(60, ')'), "1.50"},
      {"select " + repeat("1+(", 60) + "1" + std::string(60, ')'), "61"},
      {"select " + repeat("lcase(ucase(", 30) + "'aB'" + std::string(60, ')'), "ab"},
      {"select 9223372036854775807" + repeat("+0", 30) + "+1", "-158"},
      {"select 1" + repeat("/1", 30) + "/0", "-628"},
      {"select 1 where " + repeat("not ", 141) + "1 = 0", "1"},
      {"select 1 where " + repeat("not ", 140) + "1 = 0", ""},
      {"select not not 5, not not 0, not not null, not not not 5", "1|0|NULL|0"},
      {"select " + repeat("1=(", 48) + "1" + std::string(48, ')'), "1"},
      {"select (1 < 2) < 2, 2 > (1 < 2), 0 <= (1 >= 2), 1 >= (2 <= 1), 1 <> (0 = 1)", "1|1|1|1|1"},
      {"select 1 where " + repeat("1 in (", 24) + "1" + std::string(24, ')'), "1"},
      {"select 1 where " + repeat("0 or (", 45) + "1" + std::string(45, ')'), "1"},
      {"select 1 where " + repeat("1 and (", 45) + "null" + std::string(45, ')'), ""},
  });
}

// Strings are counted in characters unless the function's name says bytes: 'ä' has length 1 and
// byte_length 2. A negative start counts from the end, so `substr('abcde', -2)` is 'de', and a
// negative length goes back from the start position, so `substr('abcde', 3, -2)` is 'bc'.
TEST_F(QueryTest, Functions) {
  // Date results sit on edges. A month after 2012-01-31 is clamped to the leap day 2012-02-29,
  // `days` counts midnights passed and gives 1 for two minutes around one, and `seconds` gives 121
  // for 23:59:00 to 00:01:01. A day past 9999-12-31 is an overflow. `round` keeps the scale of its
  // input, so 2.345 becomes 2.350.
  Check({
      {"select substr('häuser', 2, 3), substr('abcde', -2), substr('abcde', 3, -2), left('äb', 1), "
       "right('abc', 5), byte_substr('abc', 2, 1), length('ä'), byte_length('ä')",
       "äus|de|bc|ä|abc|b|1|2"},
      {"select ucase('aB'), lcase('aB'), trim('  a '), locate('aXbx', 'x', 3), "
       "replace('a\"b\"', '\"', '\"\"'), repeat('ab', 2), char(65), ascii('A'), string(1, null, 2)",
       "AB|ab|a|4|a\"\"b\"\"|abab|A|65|12"},
      {"select 'Abc' like 'a_c', 'abc' like '%[b-d]', 'abc' like '%[^c]', 'a%' like 'a!%' escape "
       "'!', "
       "'ab' like 'a!%' escape '!', 'a[' like 'a[', 'aXbXc' like '%x%x_', 'ä' like '_', null like "
       "'a'",
       "1|1|0|1|0|1|1|1|NULL"},
      {"select bit_substr(0xA5F0, 1, 11), to_nchar(0xE9, 'ISO-8859-1'), "
       "csconvert('é', 'ISO-8859-1') = 0xE9",
       "10100101111|é|1"},
      {"select abs(-2.50), round(2.345, 2), round(1250, -2), mod(7.5, 2)", "2.50|2.350|1300|1.5"},
      {"select dateformat('2013-02-05 14:07:09.05', 'YYYY-MM-DD HH:NN:SS.SSSSSS'), "
       "dateadd(month, 1, '2012-01-31 10:00'), date('2012-03-01') - 1",
       "2013-02-05 14:07:09.050000|2012-02-29 10:00:00.000000|2012-02-29"},
      {"select hour(cast('13:02:03' as time)), second('2000-01-01 00:00:59'), year('9999-12-31'), "
       "seconds('2000-01-01 23:59:00', '2000-01-02 00:01:01'), "
       "days('2000-01-01 23:59', '2000-01-02 00:01'), hour(null)",
       "13|59|9999|121|1|NULL"},
      {"select dateadd(day, 1, '9999-12-31')", "-158"},
      {"select newid() <> newid(), current timestamp > '2020-01-01', current user", "1|1|DBA"},
      {"select cast(cast(substring(@@version, 1, 3) as float) as int), "
       "cast(cast(substr(@@version, 11, 2) as float) as int), db_property('nothing')",
       "16|16|NULL"},
  });
}

// The rows are picked for their gaps, and the numbers expected in the tests depend on them.
// Customer 3 has no sale, sale 13 has neither buyer nor amount, and `note` has no key at all.
// 'pen' and 'Pen', like 'Ann' and 'ANN', differ only in case, so they count as equal under the
// default collation. Adding a row here changes many expected results.
class ShopTest : public SqlTest {
 protected:
  // The base class has already connected `dba` when this body runs. GoogleTest builds a new
  // fixture object for each test, so changes made by one test don't reach the next.
  ShopTest() {
    Check({{R"(create table customer(id int primary key, name varchar(20));
               create table sale(id int primary key, buyer int references customer,
                                 amount numeric(8,2), name varchar(20));
               create table note(id int, line varchar(20));
               insert into customer values (1, 'Ann'), (2, 'bob'), (3, 'Cy');
               insert into sale values (10, 1, 5.50, 'pen'), (11, 1, 0.25, 'ink'),
                                       (12, 2, 100, 'Pen'), (13, null, null, 'ANN');
               insert into note values (2, 'late'))",
            ""}});
  }
};

TEST_F(ShopTest, JoinsTakeTheirConditionsFromKeys) {
  // Sale 13 has a null buyer, so the key join finds 3 pairs where the plain product has 12. The
  // full join has 5 rows: 3 pairs, customer 3 alone and sale 13 alone, hence 4 non-null ids on
  // either side. An explicit ON is added to the key condition and doesn't replace it. Order
  // matters here: once `seller` gives `sale` a second foreign key to `customer`, a key join is
  // ambiguous (-147) unless the correlation name is that of the key, as in `customer seller`.
  Check({
      {"select count(*) from customer, sale", "12"},
      {"select count(*) from customer key join sale", "3"},
      {"select count(*) from sale join customer", "3"},
      {"select c.id, s.id from customer c left outer join sale s order by 1, 2 desc",
       "1|11;1|10;2|12;3|NULL"},
      {"select count(*), count(c.id), count(s.id) from customer c full join sale s", "5|4|4"},
      {"select s.id from customer c key join sale s on s.amount > 50", "12"},
      {"select line, s.id from note n join (customer c key join sale s) on n.id = c.id", "late|12"},
      {"select name, line from customer natural join note", "bob|late"},
      {"create view buyers(k, who) as select id, name from customer where id > 1", ""},
      {"select who, amount from buyers key join sale", "bob|100.00"},
      {"select * from customer join note", "-146"},
      {"alter table sale add seller int, add foreign key seller (seller) references customer", ""},
      {"update sale set seller = 3 where id = 10; select s.id from sale s key join customer seller",
       "10"},
      {"select * from sale key join customer c", "-147"},
      {"select id from customer, note", "-144"},
      {"select 1 from customer, customer", "-139"},
  });
}

TEST_F(ShopTest, GroupsSubqueriesAndOrder) {
  // Aggregates skip nulls, so the average is 105.75 / 3 = 35.25 over four rows. Over no rows
  // `list` gives an empty string but `sum` gives NULL. INTERSECT binds tighter than UNION and
  // EXCEPT: `1 union (2 intersect 3)` leaves 1, where working from left to right would leave
  // nothing. The union of names has 5 rows because 'Pen' and 'ANN' repeat earlier names in another
  // case.
  Check({
      {"select name from DBA.customer order by name desc", "Cy;bob;Ann"},
      {"select sum(amount), avg(amount), min(name), max(amount), count(distinct name) from sale",
       "105.75|35.250000|ANN|100.00|3"},
      {"select list(name, '+' order by id desc), list(distinct buyer) from sale",
       "ANN+Pen+ink+pen|1,2"},
      {"select list(name), sum(id), count(*) from sale where id < 0", "|NULL|0"},
      {"select lcase(name) as n, count(*) from sale group by n having count(*) > 1", "pen|2"},
      {"select buyer + 1, count(*) from sale where buyer = 1 group by buyer + 1", "2|2"},
      {"select name, count(*) from sale group by buyer", "-149"},
      {"select 1 from sale where count(*) > 1", "-150"},
      {"select amount * 2 as twice from sale where twice > 20", "200.00"},
      {"select (select sum(amount) from sale where buyer = c.id) from customer c order by id",
       "5.75;100.00;NULL"},
      {"select (select id from sale)", "-186"},
      {"select id from customer where name in (select name from sale)", "1"},
      {"select id from customer where id in (select amount - 98 from sale)", "2"},
      {"select id from customer c where not exists (select * from sale where buyer = c.id)", "3"},
      {"select top 2 start at 2 id from sale order by id", "11;12"},
      {"select first id from sale order by amount desc", "12"},
      {"select count(*) from (select name from customer union select name from sale) u", "5"},
      {"select id from note union all select amount from sale where id = 11 order by 1",
       "0.25;2.00"},
      {"select id from customer except select buyer from sale", "3"},
      {"select 1 union select 2 intersect select 3", "1"},
      {"select 1 intersect select 1 except select 1 intersect select 1 intersect select 2", "1"},
      {"select 1 union select 1, 2", "-153"},
  });
}

// Without GROUP BY, HAVING or an aggregate makes the whole result one group.
TEST_F(ShopTest, HavingOrAnAggregateAloneMakesOneGroup) {
  // The single group exists even when no row does, so `where id < 0 having 2 > 1` still returns a
  // row, and four sales give one row and not four. An aggregate that stands only in ORDER BY has
  // the same effect. A plain column has no single value for the group, so it fails with -149 in
  // the select list as well as in HAVING. In the correlated case HAVING tests the outer `c.id`,
  // which drops the group for customer 1 alone.
  Check({
      {"select 1 having 1 = 1", "1"},
      {"select 1 having 1 = 0", ""},
      {"select 1 having 4444444444444444444444444444444444444444444444444444444444="
       "444444444444444444444444444444477.7",
       ""},
      {"select 'one' from sale having 1 = 1", "one"},
      {"select 2 from sale where id < 0 having 2 > 1", "2"},
      {"select count(*), sum(amount) from sale having count(*) > 3", "4|105.75"},
      {"select count(*) from sale having max(amount) > 100", ""},
      {"select 1 having 1 = 0 union select 2 from sale having count(*) = 4", "2"},
      {"select 1 from sale having count(*) > 3", "1"},
      {"select 1 from sale where amount > 1 having count(*) > 3", ""},
      {"select (select 3 from sale having 1 = 1)", "3"},
      {"select (select 'x' from sale having c.id > 1) from customer c order by c.id", "NULL;x;x"},
      {"select distinct 5 from sale having min(id) = 10 order by 1", "5"},
      {"select 1 from sale order by count(*)", "1"},
      {"select 'x' from sale where id < 0 order by sum(amount)", "x"},
      {"select 1 from sale having count(*) > 1 order by count(*) desc", "1"},
      {"select id from sale having 1 = 1", "-149"},
      {"select 1 from sale having amount > 1", "-149"},
  });
}

// Columns and grouped expressions must still be recognised when they lie under thirty or more
// nested operators.
TEST_F(ShopTest, DeepCallsTakeColumnsAndGroups) {
  std::string sum = "amount";
  std::string steps = "buyer + 1";
  // The factors 0, 1 and 2 come up ten times each and add 30 to the leading `amount`, so `sum` is
  // worth 31 times the amount: 5.50 becomes 170.50. `steps` is worth buyer + 31, so buyer 1 gives
  // 32.
  for (int i = 0; i < 30; ++i) {
    sum += " + amount * " + std::to_string(i % 3);
    steps += " + 1";
  }
  // Addition groups from the left, so `buyer + 1` is the innermost part of `steps` and matches the
  // GROUP BY expression. `buyer + 2` has the same columns but occurs nowhere in it, hence -149. In
  // the last case sale 13 makes `buyer = 1` null, and null and true is null, which forms a group
  // of its own.
  Check({
      {"select " + sum + " from sale order by id", "170.50;7.75;3100.00;NULL"},
      {"select sum(" + sum + ") from sale", "3278.25"},
      {"select " + steps + ", count(*) from sale group by buyer + 1 order by 1",
       "NULL|1;32|2;33|1"},
      {"select " + steps + " from sale group by buyer + 2", "-149"},
      {"select id from sale where " + steps + " > 32 and not not not amount < 0", "12"},
      {"select not not (amount > 1) from sale group by not (amount > 1) order by 1", "NULL;0;1"},
      {"select (buyer = 1 and id > 10) and 1 = 1, count(*) from sale "
       "group by buyer = 1 and id > 10 order by 1",
       "NULL|1;0|2;1|1"},
  });
}

TEST_F(ShopTest, OnePreparedStatementFollowsItsInputsAndTheSchema) {
  // The table doesn't exist yet. Preparing must succeed all the same, as `Must` would throw
  // otherwise, and the missing table may only show on execution.
  const Prepared query =
      Must(dba->session->Prepare("select * from late where k = :k or k + 1 = :k"));
  // The name `:k` occurs twice but takes a single value, so one input is passed. The rows are
  // turned into text inside the same request that produced them.
  const auto run = [&](const Value& key) {
    return dba->Request([&] {
      const Result<Outcome> outcome = dba->session->Execute(query, {&key, 1});
      return outcome.ok() ? dba->Show(outcome->outputs) : "error";
    });
  };
  // The value's type changes from run to run, so comparison must not settle on the type seen
  // first. Text "8" matches through k + 1 = 8, "7.5" equals neither 7 nor 8, and a null input
  // matches nothing.
  EXPECT_EQ(run(Value::Integer(1)), "error");
  Check({{"create table late(k int); insert into late values (7)", ""}});
  EXPECT_EQ(run(Value::Integer(7)), "7");
  EXPECT_EQ(run(Value::Text("8")), "7");
  EXPECT_EQ(run(Value::Text("7.5")), "");
  EXPECT_EQ(run(Value()), "");
  // The next statement alters `late` from another connection, so this transaction has to end
  // first.
  Check({{"commit", ""}});
  // The existing row takes the default of the new column, and `select *` in the statement prepared
  // earlier must now return both columns.
  database.Connect()->Check({{"alter table late add extra date default '2001-02-03'", ""}});
  EXPECT_EQ(run(Value::Real(7)), "7|2001-02-03");
}

// The lambda writes inputs before outputs, each as name, type and a "!" where null is ruled out.
// An input without a name therefore starts with a space.
TEST_F(ShopTest, DescribesFromTheCatalog) {
  const auto describe = [&](const std::string& sql) {
    const Description description = dba->Request(
        [&] { return Must(dba->session->Describe(Must(dba->session->Prepare(sql)))); });
    std::string text;
    for (const auto* columns : {&description.inputs, &description.outputs}) {
      for (const Column& column : *columns) {
        text += Concat(column.name, ' ', column.type.ToSql(), column.nullable ? "," : "!,");
      }
    }
    return text;
  };
  // The left join can leave out `sale`, so `k` is nullable although it comes from a primary key,
  // while `c.id` stays not null. The concatenation is described as 20 + 1 = 21 characters and
  // named by its own text.
  EXPECT_EQ(describe("select c.id, s.id k, amount, c.name || 'x' from customer c left join sale s"),
            "id integer!,k integer,amount numeric(8,2),c.name || 'x' varchar(21),");
  // An input takes the type of the column it is inserted into. Where the target table doesn't
  // exist, as with `#later`, it is described as a long varchar instead of failing.
  EXPECT_EQ(describe("insert into sale(amount, id) values (:a, ?)"), "a numeric(8,2), integer,");
  EXPECT_EQ(describe("insert into #later values (:?)"), " varchar(32767),");
  Check(
      {{"create procedure p(in a int, out b date) begin set b = null end;"
        "create procedure q() begin declare local temporary table t(x bit); select * from t end",
        ""}});
  // An `out` parameter is listed twice, once as an input for its marker and once as an output
  // column.
  EXPECT_EQ(describe("call p(?, ?)"), " integer, date,b date,");
  // The table `t` exists only while `q` runs, so its columns must come from the procedure's text.
  EXPECT_EQ(describe("call q()"), "x bit,");
}

// Statements that the tools send, and whose joins run through the catalog's keys and views.
TEST_F(ShopTest, CatalogAnswersTheTools) {
  // These statements lean on several loose rules at once. `p.user_id = o.setting` compares a
  // number with text, and 'dba' has to find DBA. An `if` without `else` yields NULL, which keeps
  // eve's procedure out of the result because 1 = NULL isn't true. The version pattern is built
  // from numbers and reads '16.0.0.%'. The last two cases show that even the DBA may not change
  // the catalog directly.
  Check({
      {"select table_name, user_name from SYS.SYSUSERPERMS key join SYS.SYSTABLE where table_type "
       "in "
       "('BASE', 'MAT VIEW') and server_type = 'QD' and creator = 1 order by user_name, table_name",
       "customer|DBA;note|DBA;sale|DBA"},
      {"select t.count from SYS.SYSTABLE t join SYS.SYSUSERPERM u on t.creator = u.user_id "
       "where u.user_name = 'dba' and table_name = 'sale'",
       "4"},
      {"select c.column_name, c.domain_id, c.width, c.scale, if c.nulls = 'Y' then 1 else 0 endif, "
       "if ic.sequence is null then 0 else 1 endif from systab t key join systabcol c "
       "left outer join SYS.SYSIDXCOL ic on (ic.table_id = c.table_id and ic.column_id = "
       "c.column_id "
       "and ic.index_id = 0) where table_name = 'sale' order by c.column_id",
       "id|2|4|0|0|1;buyer|2|4|0|1|0;amount|3|8|2|1|0;name|9|20|0|1|0"},
      {"select t.table_name, p.table_name, index_name from SYS.SYSTAB t left outer join "
       "SYS.SYSFKEY f "
       "on t.table_id = f.foreign_table_id left join systab p on p.table_id = primary_table_id "
       "left join sysidx i on i.table_id = t.table_id and index_id = foreign_index_id "
       "where t.creator <> 0 and t.table_type_str <> 'VIEW' and not t.table_name in "
       "(select name from excludeobject where type = 'u' or type = 'e') order by t.table_id",
       "customer|NULL|NULL;sale|customer|customer;note|NULL|NULL"},
      {"select byte_length(collation_order), case_sensitivity, collation_label, "
       "db_property('AccentSensitive') from SYS.SYSCOLLATION, SYS.SYSINFO "
       "where collation_label = default_collation",
       "1280|N|UTF8BIN|Off"},
      {"select count(*) from SYS.SYSCATALOG where tname = 'SYSCOLLATIONMAPPINGS'", "1"},
      {"set option public.db_publisher = 1; select p.user_name, publishauth from SYS.SYSUSERPERMS "
       "p, "
       "SYS.SYSOPTIONS o where p.user_id = o.setting and upper(o.user_name) = 'PUBLIC' "
       "and upper(o.\"option\") = 'DB_PUBLISHER'",
       "DBA|Y"},
      {"create user eve; create procedure eve.sp_hook_x() begin end;"
       "create procedure sp_hook_y() begin end; select su.user_name, proc_name "
       "from sys.sysprocedure sp join sys.sysuser su on sp.creator = su.user_id where 1 = "
       "(if su.user_type in (12,13,14) then if exists(select * from sp_displayroles(su.user_name, "
       "'expand_down') where role_name = 'MANAGE REPLICATION' and grant_type != 'ADMIN ONLY') "
       "then 1 endif endif)and lcase(sp.proc_name) like 'sp_hook_%'",
       "DBA|sp_hook_y"},
      {"select if (property('ProductVersion') not like 16 || '.' || 0 || '.' || 0 || '.%') then 1 "
       "else 0 endif",
       "0"},
      {"delete SYS.SYSTAB", "-121"},
      {"drop table SYS.DUMMY", "-121"},
  });
}

TEST(CollationTest, FollowsTheDatabase) {
  // The table and its column are created in lower case and read as `T` and `A`. Names must match
  // regardless of case even in the database where strings don't.
  const std::string query =
      "create table t(a varchar(9) primary key, n nvarchar(1)); insert into t values ('b', null);"
      "select 'a' = 'A', 'a' = 'a ', 'B' like 'b', count(*) from T where A = 'B'";
  EXPECT_EQ(SqlDatabase().Connect()->Run(query), "1|0|1|1");
  EXPECT_EQ(SqlDatabase({.case_rule = 'R', .blank_padding = true}).Connect()->Run(query),
            "0|1|0|0");

  // The restart comes before the first connection, as no client may be open then. It makes the
  // engine take the collations from the database itself and not from the options passed at
  // creation.
  SqlDatabase latin({.collation = "1252LATIN1", .nchar_collation = "UCA"});
  latin.Restart();
  // In the raw string the SQL parser resolves `\xE9`, while in the expected text C++ does. The
  // character is one byte in the varchar column but two in the nvarchar one, so the comparison `n
  // = a` has to convert. Both collations treat it as equal to 'E'.
  latin.Connect()->Check({
      {query + " and 0xE9 || '' <> ''", "1|0|1|1"},
      {R"(insert into t values ('\xE9', '\xE9'); select byte_length(n), n = a, n = N'E' from t
          where a = 'E'; select a from t order by a)",
       "2|1|1 / b;\xE9"},
      {"select db_property('Charset'), db_extended_property('NCharCollation', 'Label')",
       "windows-1252|UCA"},
  });

  // The second byte of this character is a backslash.
  EXPECT_EQ(SqlDatabase({.collation = "932JPN"}).Connect()->Run("select length('\x95\x5Cn')"), "2");
  // Creation fails on the unknown name, and `Must` turns that failure into the exception inside
  // the constructor.
  EXPECT_THROW(SqlDatabase({.collation = "nonesuch"}), std::runtime_error);
}

}  // namespace
}  // namespace dbserver::test
