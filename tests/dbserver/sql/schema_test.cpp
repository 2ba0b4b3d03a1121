// Data definition, users, rights and options.
#include "sql_fixture.h"

namespace dbserver::test {
namespace {

using SchemaTest = SqlTest;

// A table holding 'x' and 'X', a null and the keys 1 and 2 makes the failing changes fail on
// existing data. The cases build on one another, so a change to one shifts what later ones see.
TEST_F(SchemaTest, AlterTableKeepsTheRowsOrChangesNothing) {
  // `add gone int, alter n not null` fails on the null in row 2, and the later `select * from t`
  // shows no `gone` column: a failed ALTER undoes all its parts. Parts also run in order, so `drop
  // c` passes only after `drop check`. The rollback restores the rows of `p`, without which the
  // next foreign key would fail with -194. Dropping `p` takes that key along, which is why k = 3
  // can then be inserted.
  Check({
      {"create table p(id int primary key); insert into p values (1);"
       "create table \"a \"\"b\"(k int, s varchar(5), n varchar(5));"
       "insert into \"a \"\"b\" values (1, 'x', '1.5'), (2, 'X', null);"
       "alter table \"A \"\"B\" rename t",
       ""},
      {"alter table t add primary key (k), add extra int default 9, alter n numeric(4,2),"
       "rename s to label; select * from t where k = 1; select label from t where k = 2",
       "1|x|1.50|9 / X"},
      {"alter table t drop extra, add other int; select other from t where k = 1", "NULL"},
      {"alter table t add gone int, alter n not null", "-195"},
      {"alter table t add x int not null", "-195"},
      {"alter table t alter label int", "-157"},
      {"alter table t add check (k < 2)", "-209"},
      {"create unique index by_label on t(label)", "-196"},
      {"alter table t add foreign key (k) references p", "-194"},
      {"alter table t add foreign key (label) references p", "-113"},
      {"alter table t add primary key (label)", "-112"},
      {"alter table t drop k", "-127"},
      {"alter table t add c int check (c > 0), drop c", "-143"},
      {"alter table t add c int check (c > 0), drop check, drop c", ""},
      {"select * from t", "1|x|1.50|NULL;2|X|NULL|NULL"},
      {"insert into p values (2); alter table t add constraint to_p foreign key (k) references p;"
       "delete p",
       "-198"},
      {"alter table p drop primary key", "-113"},
      {"alter table p alter id varchar(9)", "-113"},
      {"alter table t drop foreign key to_p; delete p; rollback;"
       "alter table t add foreign key (k) references p; drop table p; insert into t(k) values (3)",
       ""},
      {"create index i on t(label desc, k); alter index i rename to j; drop index t.j; drop index "
       "j",
       "-183"},
      {"create table T(x int)", "-110"},
      {"create table if not exists t(x int); drop table t; drop table if exists t;"
       "select count(*) from systabcol where table_id >= 1000",
       "0"},
  });
}

TEST_F(SchemaTest, ViewsAndProceduresKeepTheirText) {
  // The stored text keeps its spacing, letter case and comments. View `w` reads `v` by name on
  // each use: after `v` is altered to 5 it gives 6, and after `v` is dropped it fails with -141.
  // Altering `v` to read `w` would close a circle and is refused. A procedure body is parsed on
  // creation, so the misspelt `selec` is reported there and not at the first call.
  Check({
      {"CREATE  VIEW v AS select 1 /* one */ as a; Create Procedure p() begin /* none */ end;"
       "select view_def from sysview key join systab where table_name = 'v';"
       "select proc_defn from sysprocedure",
       "CREATE  VIEW v AS select 1 /* one */ as a / Create Procedure p() begin /* none */ end"},
      {"create view w as select a + 1 as b from v; alter view v(a) as select 5; select * from w",
       "6"},
      {"alter view v(a) as select b from w", "-274"},
      {"create view x as select nothing from v", "-143"},
      {"create view x(a, b) as select 1", "-114"},
      {"insert into v values (1)", "-192"},
      {"drop table v", "-141"},
      {"drop view v; select * from w", "-141"},
      {"create procedure p() begin end", "-110"},
      {"create procedure broken() begin selec 1 end", "-131"},
      {"drop procedure p; call p()", "-265"},
  });
}

TEST_F(SchemaTest, PasswordsAreChecked) {
  // Both users have the same password, so a count of 2 means that the stored values differ by
  // user, and the LIKE leaves out values that contain the plain text.
  Check(
      {{"create user ann identified by 'Se cret'; grant connect to bob identified by \"Se cret\";"
        "create user locked; select count(distinct password) from sysuserperm "
        "where user_name in ('ann', 'bob') and password not like '%cret%'",
        "2"}});
  // `Dial` is used because `Connect` throws when the login fails, and here the code itself is the
  // result.
  const auto login = [&](const char* user, const char* password) {
    return database.Dial()->LogIn(user, password) == Code::kOk;
  };
  EXPECT_TRUE(login("ANN", "Se cret"));
  // User names ignore case but passwords don't, so "se cret" must fail for ann. The other names
  // have no password to match, and an empty one must not let them in either.
  for (const char* user : {"ann", "locked", "nobody", "SYS", "dbo", "PUBLIC"}) {
    EXPECT_FALSE(login(user, "se cret")) << user;
    EXPECT_FALSE(login(user, "")) << user;
  }
  database.Connect("ann", "Se cret")
      ->Check({{"alter user ann identified by other", ""},
               {"alter user bob identified by mine", "-121"}});
  EXPECT_TRUE(login("ann", "other"));
  Check({{"drop user ann", ""}, {"grant connect to dbo identified by x", "-110"}});
  EXPECT_FALSE(login("ann", "other"));
}

TEST_F(SchemaTest, RightsAreChecked) {
  Check({{R"(create user ann identified by a; create role staff;
             create table t(k int); insert into t values (1); create view v as select k + 1 n from t;
             create procedure add_one() begin insert into t values (1) end)",
          ""}});
  // This one connection stays open to the end, so later grants and revokes must take effect
  // without a new login.
  const auto ann = database.Connect("ann", "a");
  for (const char* sql :
       {"select * from DBA.t", "delete DBA.t", "call DBA.add_one()", "create table mine(k int)",
        "drop table DBA.t", "alter table DBA.t add x int", "drop view DBA.v", "grant dba to ann",
        "grant select on DBA.t to ann", "select user_name from SYS.SYSUSERPERM", "drop user DBA",
        "select * from syspassword", "set option public.blocking = off", "create user x",
        "insert into dbo.excludeobject values ('t', 'u')"}) {
    ann->Check({{sql, "-121"}});
  }
  // The unqualified `t` isn't looked up among DBA's tables, so it is reported as not found and not
  // as forbidden.
  ann->Check({{"select * from t", "-141"},
              {"select role_name from sp_displayroles(null, 'expand_down')", "PUBLIC"}});

  // Ann gets the view through a role and the procedure through PUBLIC, but no right on `DBA.t`
  // itself. Both must work with the rights of their owner.
  Check(
      {{"grant select on v to staff; grant execute on add_one to public; grant role staff to ann;"
        "grant resource to ann",
        ""}});
  // Ann's temporary `t` must not catch the insert made by `add_one`. The view adds 1 to the two
  // rows of `DBA.t`, both 1, and so lists "2,2".
  ann->Check({{"declare local temporary table t(k int); call DBA.add_one(); drop table t;"
               "select list(n) from DBA.v",
               "2,2"},
              {"create table t(k int); select count(*) from t", "0"},
              {"create view peek as select * from DBA.t", "-121"},
              {"create table DBA.theirs(k int)", "-121"}});
  // Administration of the DBA role alone doesn't bring its rights, so the view is closed to ann
  // once `staff` is revoked.
  Check({{"revoke role staff from ann; grant role SYS_AUTH_DBA_ROLE to ann with admin only option",
          ""},
         {"drop user ann", "-128"},
         {"create procedure SYS.p() begin end", "-121"}});
  ann->Check({{"select * from DBA.v", "-121"}});
  Check({{"grant dba to ann", ""}});
  ann->Check({{"select count(*) from DBA.t", "2"}});
}

// A temporary value hides the user's own, which hides the one of PUBLIC. The three get different
// values here so that each answer shows its layer.
TEST_F(SchemaTest, OptionsComeInLayers) {
  const auto get = [&](SqlClient& client, const char* user, const char* name) {
    return Must(client.Request([&] { return client.session->GetOption(user, name); }))
        .value_or("none");
  };
  const auto other = database.Connect();
  EXPECT_EQ(get(*dba, "PUBLIC", "mine"), "none");
  // A temporary value for `mine` is refused while no such option exists, and accepted once PUBLIC
  // has one. Option names ignore case.
  Check({{"set temporary option mine = 1", "-200"},
         {"set option public.Mine = 'all'; set option mine = user; set temporary option MINE = -3",
          ""},
         {"set temporary option blocking = maybe", "-201"},
         {"set temporary option isolation_level = 4", "-201"},
         {"set temporary option quoted_identifier = off", "-201"},
         {"select connection_property('mine'), connection_property('Chained')", "-3|On"}});
  // The second connection belongs to the same user, so it sees the lasting value "user" but not
  // the temporary -3 of the first.
  EXPECT_EQ(get(*other, "", "mine"), "user");
  EXPECT_EQ(get(*other, "public", "mine"), "all");
  // Setting nothing removes the temporary value along with the user's own, which brings PUBLIC's
  // back into view.
  Check({{"set option mine =; select connection_property('mine')", "all"}});

  // With chained mode off, an insert outside a transaction is kept at once. The rollback therefore
  // undoes only the row added after `begin transaction`.
  Check(
      {{"create table t(k int); set temporary option chained = off; insert into t values (1)", ""},
       {"begin transaction; insert into t values (2)", ""},
       {"rollback; select * from t", "1"}});
}

}  // namespace
}  // namespace dbserver::test
