// Hooks as real procedures of a real database. Each hook procedure that a test makes appends its
// name and every #hook_dict entry to the table `journal`, then answers by updating the entries
// it was given. The client's messages are recorded as "(number) text".
#pragma once

#include <gmock/gmock.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/database.h"
#include "support/started_library.h"
#include "sync/local/database/sync_db.h"
#include "sync/local/definitions/sync_info.h"
#include "sync/local/hooks/hooks.h"
#include "sync/report/sync_error.h"
#include "sync/support/sync_fixture.h"

namespace admintool::sync::test {

using admintool::test::SqlClient;
using admintool::test::TestDatabase;

// The engine as the hooks and the definitions see it.
class RecordingMain final : public DbsyncMainBase, public HookHost {
 public:
  VerbosityInfo* GetVerbosity() override { return &verbosity; }
  SyncError* GetErrorObj() override { return SyncError::GetSyncError(); }
  bool TableLockingInForce() const override { return tableLock != TL_OFF; }
  a_table_lock_mode MaxTableLock() const override { return tableLock; }
  const char* UploadScriptVersion() const override {
    return scriptVersion ? scriptVersion->c_str() : nullptr;
  }
  a_redo_pos GetStartOffset(uint32_t pubId) const override {
    const auto found = startOffsets.find(pubId);
    return found == startOffsets.end() ? kNoRedoPos : found->second;
  }
  bool HidePasswords() const override { return hidePasswords; }

  VerbosityInfo verbosity;
  a_table_lock_mode tableLock = TL_OFF;
  std::optional<std::string> scriptVersion;
  std::map<uint32_t, a_redo_pos> startOffsets;
  bool hidePasswords = true;
};

// A subscription row whose names the test gives.
struct TestSubscription {
  TestSubscription(std::string pub, std::string sub, uint32_t pid)
      : pubName(std::move(pub)), subName(std::move(sub)) {
    row._pubName = pubName.data();
    row._subName = subName.data();
    row._siteName = site.data();
    row._pid = pid;
  }
  std::string pubName, subName, site = "remote";
  SyssyncRow row;
};

class HookJournal : public admintool::test::LibraryTest, public SyncMessages {
 protected:
  void SetUp() override {
    admin.emplace(database.parameters());
    admin->Run(
        "create table journal( seq int default autoincrement primary key, hook varchar(128),"
        " name varchar(128), value varchar(10240) )");
    admin->Run("commit");
    ASSERT_TRUE(info.Initialize(database.parameters().c_str())) << errors.text();
    ASSERT_TRUE(db().Connect()) << errors.text();
  }

  SyncDB& db() { return *info.GetSyncDB(); }

  // A hook procedure that journals its entries, then runs `answer` (statements ending in ";").
  void MakeHook(const std::string& hook, const std::string& answer = "") {
    admin->Run("create or replace procedure sp_hook_dbtvsync_" + hook +
               "() begin insert into journal( hook, name, value ) select '" + hook +
               "', name, value from #hook_dict order by name; " + answer + " end");
    admin->Run("commit");
  }
  // Sets a result entry, for MakeHook's answer.
  static std::string Answer(const std::string& name, const std::string& value) {
    return "update #hook_dict set value = '" + value + "' where name = '" + name + "'; ";
  }
  static std::string Fail() { return "raiserror 17001 'the hook refuses'; "; }

  // Probes and prepares one synchronization of the subscriptions.
  void Prepare(DbsyncSyncCmd cmd = {}, const char* user = "remote") {
    ASSERT_TRUE(hooks.SetUploadInfo({user, upload}, cmd, nullptr));
    hooks.EnableHooks(hook_bit::kEnd | hook_bit::kUploadEnd);
  }

  // "hook name=value" per journal row, committed or not, seen from the client's connection.
  std::vector<std::string> Journal(const std::string& where = "1 = 1") {
    std::vector<std::string> rows;
    sql::Cursor cursor = db().GetConnection().Query(
        "select hook || ' ' || name || '=' || value from journal where " + where + " order by seq");
    for (std::string row; cursor.Next(row);) rows.push_back(row);
    EXPECT_TRUE(cursor.Close());
    return rows;
  }
  // After rolling back the client's connection, so that only committed work is left.
  std::string Committed(const std::string& sql) {
    EXPECT_TRUE(db().Rollback());
    return admin->Value(sql);
  }

  TestDatabase database;
  std::optional<SqlClient> admin;
  RecordingMain main;
  SyncInfo info{&main, nullptr};
  HookObject hooks{&info, &main, SyncError::GetSyncError()};
  TestSubscription sub_a{"pub_a", "sub_a", 3};
  TestSubscription sub_b{"pub_b", "sub_b", 7};
  std::vector<const SyssyncRow*> upload{&sub_a.row, &sub_b.row};
};

}  // namespace admintool::sync::test
