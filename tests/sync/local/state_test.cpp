// Synchronization state, locks, commit recording, upload filtering and referential integrity.
#include "sync/local/definitions/sync_info.h"
#include "sync/local/local_db.h"

namespace admintool::sync::test {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

// The order matters, since the subscription needs the publication and the user, and the
// publication needs the table. The names hold blanks and quotes, so a statement that fails to
// quote them breaks in these tests.
constexpr const char* kDefinitions[] = {
    R"(create table "my ""t"""(k int primary key, v int null))",
    R"(create publication "pub one" (table "my ""t"""))",
    R"(create synchronization user "u 1")",
    R"(create synchronization subscription "sub 1" to "pub one" for "u 1")",
    R"(insert into "my ""t""" values (1, 0), (2, 0), (3, 0))",
    "commit",
};

class State : public LocalDb {
 protected:
  void SetUp() override {
    LocalDb::SetUp();
    // The definitions are created and committed through admin before db connects.
    for (const char* statement : kDefinitions) admin->Run(statement);
    ASSERT_TRUE(db.Connect()) << errors.text();
    // The server assigns the publication's number, so it is looked up by name.
    pub_ = static_cast<uint32_t>(std::stoul(
        Value("select publication_id from SYS.SYSPUBLICATION where publication_name = 'pub one'")));
  }

  // Reads through admin, not through the connection that made the change.
  std::string Stored(const std::string& column) {
    return admin->Value("select " + column + " from SYS.SYSSYNC where subscription_name = 'sub 1'");
  }
  // The state of the user itself is kept in the row that belongs to no publication.
  std::string UserStored(const std::string& column) {
    return admin->Value("select " + column +
                        " from SYS.SYSSYNC where publication_id is null and site_name = 'u 1'");
  }

  uint32_t pub_ = 0;
};

TEST_F(State, UpdatesReachTheCatalogAndCommitWhereTheyMust) {
  ASSERT_TRUE(db.UpdateLogSent(pub_, "u 1", 4242)) << errors.text();
  ASSERT_TRUE(db.UpdateGenNumAndLUT(pub_, "u 1", 3, nullptr));
  // Separates the two updates: log_sent has been committed by its own call and survives, while the
  // generation number 3 is undone and reads 0 again.
  ASSERT_TRUE(db.Rollback());
  EXPECT_EQ(Stored("log_sent"), "4242");  // committed by its update
  EXPECT_EQ(Stored("generation_number"), "0");

  // Months count from 0 here, so month 1 with day 29 is the leap day 2024-02-29. The 250
  // microseconds are stored as .000250, with leading zeros.
  const SQLDATETIME when{.year = 2024,
                         .month = 1,
                         .day = 29,
                         .hour = 13,
                         .minute = 5,
                         .second = 7,
                         .microsecond = 250};
  ASSERT_TRUE(db.UpdateLastDownloadTime(pub_, "u 1", when)) << errors.text();
  ASSERT_TRUE(db.UpdateGenNumAndLUT(pub_, "u 1", 7, nullptr));
  // A bit above the lowest 32 shows that the whole 64-bit word reaches the catalog.
  ASSERT_TRUE(db.SetProtocolBits("u 1", uint64_t{1} << 40));
  ASSERT_TRUE(db.SetUserExtendedState("u 1", "df=a;di=b"));
  ASSERT_TRUE(db.Commit());
  EXPECT_EQ(Stored("last_download_time"), "2024-02-29 13:05:07.000250");
  EXPECT_EQ(Stored("generation_number"), "7");
  EXPECT_EQ(UserStored("server_protocol"), std::to_string(uint64_t{1} << 40));
  EXPECT_EQ(UserStored("extended_state"), "df=a;di=b");

  // Taken after the updates that passed a null time. The next update passes a time, and the stored
  // value must then differ from this one.
  const std::string upload_time = Stored("last_upload_time");
  ASSERT_TRUE(db.UpdateGenNumAndLUT(pub_, "u 1", 8, &when));
  ASSERT_TRUE(db.Commit());
  EXPECT_EQ(Stored("last_upload_time"), "2024-02-29 13:05:07.000250");
  EXPECT_NE(upload_time, Stored("last_upload_time"));
  EXPECT_EQ(Stored("generation_number"), "8");
  EXPECT_THAT(errors.messages(), IsEmpty());
}

TEST_F(State, AStateThatCannotBeStoredIsReportedWithItsKind) {
  const SQLDATETIME when{.year = 2024};
  EXPECT_FALSE(db.UpdateProgress(9999, "u 1", 1));
  EXPECT_FALSE(db.UpdateLogSent(pub_, "nobody", 1));
  EXPECT_FALSE(db.UpdateLastDownloadTime(9999, "u 1", when));
  EXPECT_FALSE(db.UpdateGenNumAndLUT(9999, "u 1", 1, &when));
  EXPECT_FALSE(db.SetProtocolBits("nobody", 1));
  // The five failures give eight messages. Each begins with the SQL report 1401; the first three
  // add a number of their own for progress, log position and download time, the last two add none.
  EXPECT_THAT(errors.messages(),
              ElementsAre(StartsWith("(1401) "), StartsWith("(1435) "), StartsWith("(1401) "),
                          StartsWith("(1437) "), StartsWith("(1401) "), StartsWith("(1436) "),
                          StartsWith("(1401) "), StartsWith("(1401) ")));
}

// ---- Locks ----

TEST_F(State, TheSchemaLockIsTakenOnceAndRefusedDuringASchemaChange) {
  ASSERT_TRUE(db.LockSyncSchema(true));
  ASSERT_TRUE(db.LockSyncSchema(true));
  EXPECT_TRUE(db.IsSyncSchemaLocked());
  // One release undoes both requests, so the lock is held or not held and is not counted.
  ASSERT_TRUE(db.LockSyncSchema(false));
  EXPECT_FALSE(db.IsSyncSchemaLocked());

  // While admin has a schema change open, the lock is refused and the flag must stay false. Once
  // the change is stopped, the same call succeeds on the same connection.
  admin->Run("start synchronization schema change");
  EXPECT_FALSE(db.LockSyncSchema(true));
  EXPECT_FALSE(db.IsSyncSchemaLocked());
  EXPECT_THAT(errors.messages(), ElementsAre(StartsWith("(1205) ")));
  admin->Run("stop synchronization schema change");
  ASSERT_TRUE(db.LockSyncSchema(true)) << errors.text();

  ASSERT_TRUE(db.Disconnect());
  EXPECT_FALSE(db.IsSyncSchemaLocked() && db.IsConnected());
  ASSERT_TRUE(db.Connect());
  EXPECT_FALSE(db.IsSyncSchemaLocked());  // a new connection holds no feature lock
  SyncDB unconnected(&verbosity, SyncError::GetSyncError(), nullptr);
  // Releasing a lock that was never taken succeeds even without a connection.
  EXPECT_TRUE(unconnected.LockSyncSchema(false));
}

TEST_F(State, ATableLockHoldsOverCommitsAndKeepsOthersOut) {
  ASSERT_TRUE(db.LockTable("my \"t\"", "DBA", TL_EXCLUSIVE, false, false)) << errors.text();
  ASSERT_TRUE(db.Commit());
  // With blocking off, admin's update returns an error at once instead of waiting for a lock that
  // db will not give up.
  admin->Run("set temporary option blocking = 'off'");
  EXPECT_EQ(admin->Try(R"(update "my ""t""" set v = 1 where k = 1)"), SQLC_LOCKED);
  // LockTable must leave this connection's own blocking option on, whatever it needs while it
  // tries for the lock.
  EXPECT_EQ(Value("select connection_property( 'blocking' )"), "On");
  ASSERT_TRUE(db.LockTable("my \"t\"", "DBA", TL_SHARE, true, false));  // its own lock stays
  EXPECT_THAT(errors.messages(), IsEmpty());
}

TEST_F(State, ATableThatOthersHoldFailsAtOnceOrDropsThem) {
  // The update is left uncommitted, so this third connection keeps its lock on the table for the
  // whole test.
  SqlClient holder(database.parameters());
  holder.Run(R"(update "my ""t""" set v = 1 where k = 1)");

  // The last argument silences the failure. Without it, the next call reports 1100.
  EXPECT_FALSE(db.LockTable("my \"t\"", "DBA", TL_EXCLUSIVE, false, true));
  EXPECT_THAT(errors.messages(), IsEmpty());
  EXPECT_FALSE(db.LockTable("my \"t\"", "DBA", TL_EXCLUSIVE, false, false));
  EXPECT_THAT(errors.messages(), ElementsAre(StartsWith("(1100) ")));  // and no SQL report
  // admin, db and holder: the failed attempts have dropped nobody.
  EXPECT_EQ(admin->Value("select db_property( 'ConnCount' )"), "3");

  errors.Clear();
  // With the fourth argument true the connections in the way are dropped, and the lock is then
  // granted. The count falls from 3 to 2.
  ASSERT_TRUE(db.LockTable("my \"t\"", "DBA", TL_EXCLUSIVE, true, false)) << errors.text();
  EXPECT_EQ(holder.Try("select 1"), SQLC_CONNECTION_LOST);
  EXPECT_EQ(admin->Value("select db_property( 'ConnCount' )"), "2");
  EXPECT_THAT(errors.messages(), IsEmpty());
}

TEST_F(State, ATableNameCannotChangeTheLockStatement) {
  // The quote is doubled only in this statement. LockTable gets the name with a single quote and
  // has to double it itself; otherwise the rest of the name would be read as SQL.
  admin->Run(R"(create table "a"" in share mode; drop table x; --"(k int))");
  admin->Run("commit");
  ASSERT_TRUE(
      db.LockTable(R"(a" in share mode; drop table x; --)", "DBA", TL_EXCLUSIVE, false, false))
      << errors.text();
  EXPECT_FALSE(db.LockTable("not there", "DBA", TL_SHARE, false, true));

  // Doubled, a long name of quotes is far longer than any fixed statement buffer.
  const std::string quotes = std::string(100, '"') + std::string(28, 'q');
  std::string doubled;
  for (const char c : quotes) doubled += c == '"' ? "\"\"" : std::string(1, c);
  admin->Run("create table \"" + doubled + "\"(k int)");
  admin->Run("commit");
  ASSERT_TRUE(db.LockTable(quotes.c_str(), "DBA", TL_SHARE, false, false)) << errors.text();
  EXPECT_THAT(errors.messages(), IsEmpty());
}

// ---- Commit recording ----

TEST_F(State, CommitRecordingStartsOnceAndLeavesNoVariable) {
  // Starts with the value for no position, so that the call has to write a real one.
  a_redo_pos start = kNoRedoPos;
  ASSERT_TRUE(db.BeginRecordingCommits(&start)) << errors.text();
  EXPECT_NE(start, kNoRedoPos);
  EXPECT_GT(start, 0U);
  a_redo_pos again = 0;
  ASSERT_TRUE(db.BeginRecordingCommits(&again));
  EXPECT_EQ(again, 0U);  // nothing was done
  EXPECT_TRUE(db.IsRecordingCommits());
  // A negative code means that the statement failed: the variable used to fetch the position is
  // gone.
  EXPECT_LT(CodeOf("select log_offset"), 0);
  ASSERT_TRUE(db.StopRecordingCommits());
  EXPECT_FALSE(db.IsRecordingCommits());
  // Stopping twice is no failure, and recording can start again afterwards, with null for a caller
  // that does not need the position.
  ASSERT_TRUE(db.StopRecordingCommits());
  ASSERT_TRUE(db.BeginRecordingCommits(nullptr));
  EXPECT_TRUE(db.IsRecordingCommits());
  EXPECT_THAT(errors.messages(), IsEmpty());
}

// ---- Upload filtering ----

// While commits are recorded and this connection's changes are marked as a download's, the server
// refuses to overwrite a row that another connection committed meanwhile (-828). A hook that
// pushes inside the download's push must leave that mark as it found it.
TEST_F(State, FilteringPushesNestAndEachPopRestoresItsOwnWord) {
  ASSERT_TRUE(db.BeginRecordingCommits(nullptr));
  ASSERT_TRUE(db.Commit());
  // All three rows are changed by the other connection. Each is then tried once: row 1 under the
  // download's mark, row 2 under the hook's, row 3 after the hook's pop.
  admin->Run(R"(update "my ""t""" set v = 5 where k in (1, 2, 3))");
  admin->Run("commit");

  ASSERT_TRUE(db.PushSetFiltering(true));  // the download
  // The mark is the bit 0x01000000 on top of the 3 that the connection has without it. The inner
  // push clears it, and its pop must bring it back rather than fall to the unmarked word.
  EXPECT_EQ(db.GetAppRegStatus(), 0x01000003U);
  EXPECT_EQ(CodeOf(R"(update "my ""t""" set v = 6 where k = 1)"), SQLC_DOWNLOAD_CONFLICT);
  ASSERT_TRUE(db.PushSetFiltering(false));  // a hook inside it
  EXPECT_EQ(db.GetAppRegStatus(), 3U);
  EXPECT_EQ(CodeOf(R"(update "my ""t""" set v = 6 where k = 2)"), SQLC_OK);
  ASSERT_TRUE(db.PopFiltering());
  EXPECT_EQ(db.GetAppRegStatus(), 0x01000003U);
  EXPECT_EQ(CodeOf(R"(update "my ""t""" set v = 6 where k = 3)"), SQLC_DOWNLOAD_CONFLICT);
  ASSERT_TRUE(db.PopFiltering());
  EXPECT_EQ(db.GetAppRegStatus(), 3U);
  EXPECT_EQ(db.FilteringDepth(), 0U);
  // A pop without a matching push is refused, and nothing is reported.
  EXPECT_FALSE(db.PopFiltering());
  EXPECT_THAT(errors.messages(), IsEmpty());
}

// ---- Referential integrity ----

class Integrity : public State {
 protected:
  void SetUp() override {
    State::SetUp();
    admin->Run(R"(create table "p""ar"("k""1" int, j int, primary key ("k""1", j)))");
    // The key has two columns, "a""x" to "k""1" and b to j, so the delete has to join on both
    // pairs.
    admin->Run(
        R"(create table "k""id"(k int primary key, "a""x" int null, b int null,)"
        R"( constraint "kid ""to"" par" foreign key ("a""x", b) references "p""ar"("k""1", j)))");
    admin->Run(R"(insert into "p""ar" values (1, 1))");
    admin->Run("commit");
    // The two articles carry only the table numbers; the names and the key columns have to come
    // from the catalog.
    parent_._tid = TableId(R"(p"ar)");
    child_._tid = TableId(R"(k"id)");
  }
  // The name stands in a string literal here, so its double quotes are not doubled as they are in
  // identifiers.
  uint32_t TableId(const std::string& name) {
    return static_cast<uint32_t>(std::stoul(
        admin->Value("select table_id from SYS.SYSTAB where table_name = '" + name + "'")));
  }

  Article parent_;
  Article child_;
};

TEST_F(Integrity, ABrokenKeyIsFoundAndItsOrphansDeleted) {
  // Defers the foreign key checks to the commit. Without it the insert of the orphans below would
  // fail at once.
  ASSERT_TRUE(db.SetTempWaitForCommitOption());
  bool conflict = true;
  std::string table, key;
  ASSERT_TRUE(db.AnyRIConflicts(&conflict, &table, &key)) << errors.text();
  EXPECT_FALSE(conflict);

  // The only parent is (1, 1). Row 1 matches it, row 2 asks for (1, 5) and row 4 for (5, 1), which
  // do not exist, and row 3 has a null. Rows 2 and 4 are deleted, and 1 and 3 stay.
  Run(R"(insert into "k""id" values (1, 1, 1), (2, 1, 5), (3, null, 5), (4, 5, 1))");
  ASSERT_TRUE(db.AnyRIConflicts(&conflict, &table, &key));
  ASSERT_TRUE(conflict);
  EXPECT_EQ(table, R"(k"id)");
  EXPECT_EQ(key, R"(kid "to" par)");

  // Switched on for the two messages expected below, the delete statement and the number of rows.
  verbosity.min = verbosity.download = true;
  uint32_t deleted = 0;
  ASSERT_TRUE(db.ResolveRIViolation(&parent_, &child_, key.c_str(), &deleted)) << errors.text();
  EXPECT_EQ(deleted, 2U);  // a key with a NULL column cannot be broken
  EXPECT_EQ(Value(R"(select list(k order by k) from "k""id")"), "1,3");
  EXPECT_THAT(
      messages.messages(),
      ElementsAre(AllOf(StartsWith("(1420) "), HasSubstr(R"("DBA"."k""id")"),
                        HasSubstr(R"(ft."a""x" = pt."k""1")"), HasSubstr(R"(ft."b" is not null)")),
                  StartsWith("(1095) 2 ")));
  ASSERT_TRUE(db.AnyRIConflicts(&conflict, &table, &key));
  EXPECT_FALSE(conflict);

  // Nothing left to delete is no failure, and the variables are gone each time.
  ASSERT_TRUE(db.ResolveRIViolation(&parent_, &child_, key.c_str(), &deleted));
  EXPECT_EQ(deleted, 0U);
  EXPECT_LT(CodeOf("select delStmt"), 0);
  EXPECT_LT(CodeOf("select tzap"), 0);
  // The deferred checks run now, so the commit succeeds only because no orphan is left.
  ASSERT_TRUE(db.Commit()) << errors.text();
  EXPECT_THAT(errors.messages(), IsEmpty());
}

}  // namespace
}  // namespace admintool::sync::test
