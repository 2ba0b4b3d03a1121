// What the synchronization tests share: the client's messages recorded as "(number) text", and a
// SyncDB on a database of its own.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sql/client/connection.h"
#include "support/database.h"
#include "support/message_recorder.h"
#include "support/started_library.h"
#include "sync/local/database/sync_db.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync::test {

// The client's four message streams, recorded. The message hub and the error reporter exist for
// the life of this object, so a fixture takes it as a base to have them before any member that
// reports, and to keep them until every member is gone.
class SyncMessages {
 public:
  SyncMessages() {
    SyncOutput::AllocOutputObj(errors.callback(), warnings.callback(), logs.callback(),
                               messages.callback(), nullptr, nullptr, nullptr, true);
  }
  ~SyncMessages() {
    SyncError::FreeSyncError();
    SyncOutput::FreeOutputObj();
  }
  SyncMessages(const SyncMessages&) = delete;
  SyncMessages& operator=(const SyncMessages&) = delete;

  admintool::test::MessageRecorder errors, warnings, logs, messages;
};

// A SyncDB on a fresh database, not yet initialized; SQL runs on the connection it has current.
class SyncDbTest : public admintool::test::LibraryTest, public SyncMessages {
 protected:
  // A failure fails the test.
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

  admintool::test::TestDatabase database;
  VerbosityInfo verbosity;
  SyncDB db{&verbosity, SyncError::GetSyncError(), nullptr};
};

}  // namespace admintool::sync::test
