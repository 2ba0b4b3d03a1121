// The message hub and the error reporter: formatting, dispatch order, listeners and error hooks.
#include "sync/report/sync_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "messages/sync.h"
#include "support/message_recorder.h"
#include "support/started_library.h"
#include "sync/report/sync_error.h"

namespace admintool::sync {
namespace {

using admintool::test::MessageRecorder;

// Every test here drives SyncOutput and SyncError through their static entry points and reads the
// result from the four recorders, one for each message type. The library has to be started before
// the hub is allocated, and the teardown runs in the reverse order.
class Hub : public admintool::test::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    SyncOutput::AllocOutputObj(errors_.callback(), warnings_.callback(), logs_.callback(),
                               messages_.callback(), nullptr, nullptr, nullptr, show_numbers_);
  }
  // The listeners and hooks of a test are locals of its body and are gone by now, so nothing may
  // be reported between the end of the body and these calls. Freeing the error object also keeps
  // one test's hooks and user state away from the next.
  void TearDown() override {
    SyncError::FreeSyncError();
    SyncOutput::FreeOutputObj();
    LibraryTest::TearDown();
  }

  // Read once, when SetUp allocates the hub; a later change has no effect on that hub.
  bool show_numbers_ = false;
  // As fixture members these outlive TearDown, so the callbacks stay valid until the hub has been
  // freed.
  MessageRecorder errors_, warnings_, logs_, messages_;
};

class NumberedHub : public Hub {
 protected:
  // The flag must be set before Hub::SetUp, which passes it to AllocOutputObj.
  void SetUp() override {
    show_numbers_ = true;
    Hub::SetUp();
  }
};

// Keeps what it receives, and can report a message from inside the dispatch.
class Journal final : public ListenerItem {
 public:
  explicit Journal(std::string name, std::vector<std::string>& journal)
      : name_(std::move(name)), journal_(journal) {
    // Asks for all three kinds of call: errors, messages and status events such as UploadSent.
    callHandleError = callHandleMsg = callStatusEvents = true;
  }
  void HandleError(const char* text, uint32_t msgid, uint32_t flags) override {
    journal_.push_back(name_ + " error " + std::to_string(msgid) + "/" + std::to_string(flags) +
                       " " + text);
  }
  void HandleMsg(const char* text, uint32_t msgid, uint32_t) override {
    journal_.push_back(name_ + " msg " + std::to_string(msgid) + " " + text);
    if (report_inside_) {
      // Cleared before the nested call, so that a dispatch coming back to this handler could not
      // report again without end.
      report_inside_ = false;
      SyncOutput::OutputMsg(DMT_LOG, 7, "from inside");
    }
  }
  // The counts are joined without a separator: 1, 2, 3 gives "sent 123", which is unambiguous only
  // for single digits.
  void UploadSent(uint32_t ins, uint32_t upd, uint32_t del) override {
    journal_.push_back(name_ + " sent " + std::to_string(ins) + std::to_string(upd) +
                       std::to_string(del));
  }
  bool report_inside_ = false;

 private:
  std::string name_;
  // Two listeners share one vector, which makes their relative order visible. It must outlive both
  // of them.
  std::vector<std::string>& journal_;
};

TEST_F(NumberedHub, NumbersPrefixTheTextAndArgumentsAreNotFormattedAgain) {
  // The percent sign and the %1 belong to the argument. They must come out unchanged, which shows
  // that the finished text is not run through the formatter a second time.
  SyncOutput::OutputMsgByID(DMT_MSG, 1433, msg::kSyncLogScanText, "50% done, %1 kept");
  SyncOutput::OutputMsg(DMT_WARNING, 12, "%1 and %2", "a", 3);
  EXPECT_EQ(messages_.messages(), std::vector<std::string>{"(1433) Log scan: 50% done, %1 kept"});
  EXPECT_EQ(warnings_.messages(), std::vector<std::string>{"(12) a and 3"});
}

TEST_F(Hub, UnknownTypesAreDroppedAndUnknownTextsGiveAnEmptyFormat) {
  // No enumerator is meant here: a value outside the known types must reach none of the four
  // recorders.
  SyncOutput::OutputMsg(static_cast<DbsyncMsgType>(7), 1, "never");
  EXPECT_TRUE(errors_.messages().empty());
  EXPECT_TRUE(warnings_.messages().empty());
  EXPECT_TRUE(logs_.messages().empty());
  EXPECT_TRUE(messages_.messages().empty());
  // An id without a text does not suppress the message; the log still receives one entry, which is
  // empty.
  SyncOutput::OutputMsgByID(DMT_LOG, 2, 4'000'000'000u);
  EXPECT_EQ(logs_.messages(), std::vector<std::string>{""});
}

TEST_F(Hub, ListenersComeNewestFirstThenTheHostAndMayReportThemselves) {
  std::vector<std::string> journal;
  Journal first("first", journal), second("second", journal);
  SyncOutput::AddListener(&first);
  SyncOutput::AddListener(&second);
  // Takes effect at message 10, because error 9 goes through HandleError, which does not look at
  // the flag.
  second.report_inside_ = true;

  SyncOutput::OutputMsgWithFlags(DMT_ERROR, 9, 1, "broken");
  SyncOutput::OutputMsg(DMT_MSG, 10, "hello");
  SyncOutput::UploadSent(1, 2, 3);
  SyncOutput::RemoveListener(&second);
  SyncOutput::RemoveListener(&second);  // not in the list: no effect
  SyncOutput::UploadSent(4, 5, 6);
  // The listener is a local while the hub lives on until TearDown, so it has to leave the list
  // here.
  SyncOutput::RemoveListener(&first);

  EXPECT_EQ(journal,
            (std::vector<std::string>{"second error 9/1 broken", "first error 9/1 broken",
                                      "second msg 10 hello", "first msg 10 hello",
                                      "second sent 123", "first sent 123", "first sent 456"}));
  EXPECT_EQ(errors_.messages(), std::vector<std::string>{"broken"});
  // The nested message reaches the host's log callback, yet neither listener has an entry for it
  // in the journal.
  EXPECT_EQ(logs_.messages(), std::vector<std::string>{"from inside"});
  EXPECT_EQ(messages_.messages(), std::vector<std::string>{"hello"});
}

// Error hooks that write what they are given into a journal.
class FakeHooks final : public ErrorHooks {
 public:
  bool HookExists(const char* name) override {
    // Compares the text of the names, not the pointers, since the list holds std::string.
    return std::find(present.begin(), present.end(), name) != present.end();
  }
  bool OpenErrorConnect(bool) override {
    // Noted before the result is known, so a failed attempt also appears in the journal.
    journal.push_back("open");
    return open_works;
  }
  bool CloseErrorConnect() override {
    journal.push_back("close");
    return true;
  }
  bool CallErrorHook(const char* name, std::span<const Entry> entries,
                     int32_t& user_state) override {
    std::string line = name;
    for (const Entry& entry : entries)
      line += std::string(" [") + entry.name + "=" + entry.value + "]";
    journal.push_back(line);
    // Runs while SyncError is still busy with the outer error, which is the situation its guard
    // against nested hooks has to handle.
    if (fail_inside) SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncHookText, 77, "again");
    // Changed through the reference after the line was written: the journal shows the state a hook
    // received, and the added 10 shows up in the next hook or in GetUserState.
    user_state += 10;
    return true;
  }

  std::vector<std::string> present;
  std::vector<std::string> journal;
  bool open_works = true;
  bool fail_inside = false;
};

TEST_F(Hub, ErrorsWithoutAHookObjectAreOnlyReported) {
  SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncHookText, 1431, "x");
  EXPECT_EQ(errors_.messages(), std::vector<std::string>{"Hooks: x"});
}

TEST_F(Hub, OnlyTheAllErrorHookRunsOnceOnItsOwnConnection) {
  FakeHooks hooks;
  hooks.present = {kAllErrorHook};
  SyncError* error = SyncError::GetSyncError();
  error->SetHookObject(&hooks);
  error->GeneralErrorMsg(msg::kSyncHookText, 1431, "x");
  // There is no "open" or "close" entry: a single hook does not ask for the shared connection.
  EXPECT_EQ(hooks.journal,
            std::vector<std::string>{
                "sp_hook_dbtvsync_all_error [error message=Hooks: x] [error id=1431] "
                "[error hook user state=0]"});
  EXPECT_EQ(error->GetUserState(), 10);
}

TEST_F(Hub, BothHooksShareOneConnectionAndPassTheUserStateOn) {
  FakeHooks hooks;
  hooks.present = {kSqlErrorHook, kAllErrorHook};
  SyncError* error = SyncError::GetSyncError();
  error->SetHookObject(&hooks);
  error->SetUserState(5);
  SQLCA ca{};
  ca.sqlcode = -193;
  // Six bytes are the five characters of the state and the terminating zero.
  std::memcpy(ca.sqlstate, "23W01", 6);
  error->SQLErrorMsg(&ca, msg::kSyncHookText, 1401, "dup");
  // The state goes in as 5, reaches the second hook as 15 and ends as 25. The SQL code and state
  // are given to the SQL hook alone, and the connection is closed after both hooks have run.
  EXPECT_EQ(hooks.journal,
            (std::vector<std::string>{
                "open",
                "sp_hook_dbtvsync_sql_error [error message=Hooks: dup] [error id=1401] "
                "[error hook user state=5] [SQL code=-193] [SQL state=23W01]",
                "sp_hook_dbtvsync_all_error [error message=Hooks: dup] [error id=1401] "
                "[error hook user state=15]",
                "close"}));
  EXPECT_EQ(error->GetUserState(), 25);
}

TEST_F(Hub, NoHookRunsWhenTheSharedConnectionCannotOpen) {
  FakeHooks hooks;
  hooks.present = {kMiscErrorHook, kAllErrorHook};
  hooks.open_works = false;
  SyncError::GetSyncError()->SetHookObject(&hooks);
  SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncHookText, 1, "x");
  // A connection that failed to open is not closed either, and the error itself is still reported
  // to the host.
  EXPECT_EQ(hooks.journal, std::vector<std::string>{"open"});
  EXPECT_EQ(errors_.messages(), std::vector<std::string>{"Hooks: x"});
}

TEST_F(Hub, AnErrorInsideAnErrorHookIsReportedOnceAndCallsNoHook) {
  FakeHooks hooks;
  hooks.present = {kAllErrorHook};
  hooks.fail_inside = true;
  SyncError::GetSyncError()->SetHookObject(&hooks);
  SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncHookText, 1, "first");
  // The hook would fail again on every call, so one entry proves that the nested error did not
  // come back to it.
  EXPECT_EQ(hooks.journal.size(), 1u);
  EXPECT_EQ(errors_.messages(), (std::vector<std::string>{"Hooks: first", "Hooks: again"}));
}

TEST_F(Hub, StreamErrorsAndFixedRoutines) {
  FakeHooks hooks;
  hooks.present = {kCommErrorHook};
  SyncError::GetSyncError()->SetHookObject(&hooks);
  // Without stream error details the hook still gets its entries, with both codes as 0.
  SyncError::GetSyncError()->CommErrorMsg(nullptr);
  // Stops the test here if the hook did not run, because the next check reads element 0.
  ASSERT_EQ(hooks.journal.size(), 1u);
  EXPECT_NE(hooks.journal[0].find("[error id=1292] [error hook user state=0] [stream error "
                                  "code=0] [system error code=0]"),
            std::string::npos);
  SyncError::AuthParmErr("bad");
  SyncOutput::VdataWarn("slow");
  // Uses back() because the stream error has already put an earlier entry into this recorder.
  EXPECT_EQ(errors_.messages().back(), "Authentication parameters: bad");
  EXPECT_EQ(warnings_.messages(), std::vector<std::string>{"Temporary store: slow"});
}

}  // namespace
}  // namespace admintool::sync
