// A SyncDB on a database of its own, with the client's messages recorded as "(number) text".
#pragma once

#include <gmock/gmock.h>

#include <optional>
#include <string>

#include "sql/client/connection.h"
#include "support/database.h"
#include "support/message_recorder.h"
#include "support/started_library.h"
#include "sync/client/sync_error.h"
#include "sync/client/sync_output.h"
#include "sync/local/sync_db.h"

namespace admintool::sync::test {

using admintool::test::MessageRecorder;
using admintool::test::SqlClient;
using admintool::test::TestDatabase;

class LocalDb : public admintool::test::LibraryTest {
 protected:
  void SetUp() override {
    admin.emplace(database.parameters());
    ASSERT_TRUE(db.Initialize(database.parameters().c_str())) << errors.text();
  }

  // On the connection that SyncDB has current; a failure fails the test.
  void Run(const std::string& sql) {
    const sql::Status status = db.GetConnection().Execute(sql);
    ASSERT_TRUE(status) << sql << ": " << status.message();
  }
  std::string Value(const std::string& sql) {
    std::optional<std::string> value;
    const sql::Status status = db.GetConnection().Select({value}, sql);
    EXPECT_TRUE(status.has_row()) << sql << ": " << status.message();
    return value.value_or("NULL");
  }
  an_sql_code CodeOf(const std::string& sql) { return db.GetConnection().Execute(sql).code(); }
  std::string ConnectionName() { return Value("SELECT connection_property( 'Name' )"); }

  TestDatabase database;
  std::optional<SqlClient> admin;  // the database's owner, on a connection of its own
  MessageRecorder errors, warnings, logs, messages;
  // The message hub and the error reporter, for the life of the SyncDB.
  struct Hub {
    explicit Hub(LocalDb& t) {
      SyncOutput::AllocOutputObj(t.errors.callback(), t.warnings.callback(), t.logs.callback(),
                                 t.messages.callback(), nullptr, nullptr, nullptr, true);
    }
    ~Hub() {
      SyncError::FreeSyncError();
      SyncOutput::FreeOutputObj();
    }
  } hub{*this};
  VerbosityInfo verbosity;
  SyncDB db{&verbosity, SyncError::GetSyncError(), nullptr};
};

}  // namespace admintool::sync::test
