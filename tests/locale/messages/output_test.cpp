#include "locale/messages/output.h"

#include <gmock/gmock.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <latch>
#include <thread>

#include "locale/collation/collation.h"
#include "locale/messages/cant_open.h"
#include "messages/errors.h"
#include "messages/locale.h"
#include "support/faults.h"
#include "support/message_recorder.h"

namespace admintool {
namespace {

using testing::ElementsAre;

constexpr uint32_t kNoSuchMessage = 65535;

std::function<void(const char*)> on_message;

short Callback(const char* text) {
  on_message(text);
  return 1;
}

class MessageOutput : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(OSLangString.Init("en"), LS_INIT_OKAY); }
  void TearDown() override { SetAllowRecursiveMessages(false); }

  test::MessageRecorder recorder_{7};
};

TEST_F(MessageOutput, NullCallbacksFormatsAndUnknownNumbers) {
  EXPECT_EQ(Message(nullptr, "text"), 0);
  EXPECT_EQ(MessageByID(OSLangString, nullptr, kNoSuchMessage), 0);
  EXPECT_EQ(Message(recorder_.callback(), nullptr), 7);
  EXPECT_EQ(MessageByID(OSLangString, recorder_.callback(), kNoSuchMessage), 7);
  EXPECT_EQ(MessageByID(recorder_.callback(), kNoSuchMessage), 7);
  EXPECT_THAT(recorder_.messages(), ElementsAre("(null)", "(null)", ""));
}

TEST_F(MessageOutput, TextsOfAnyLengthArriveWholeAndAreFormattedOnce) {
  for (const size_t length : {1022, 1023, 1024, 2047, 5000}) {
    FreeMessageMem();
    const std::string text = "%1%%" + std::string(length - 4, 'x');
    EXPECT_EQ(Message(recorder_.callback(), "%1", text), 7);
    EXPECT_EQ(recorder_.messages().back(), text);
  }

  const std::string name = "%2%%" + std::string(300, 'x');
  const std::string whole = "Cannot open file \"" + name + "\": why";
  recorder_.Clear();
  MessageByID(OSLangString, recorder_.callback(), msg::kCannotOpenFile, name, "why");
  MessageByID(recorder_.callback(), msg::kCannotOpenFile, name, "why");
  ASSERT_EQ(recorder_.messages().size(), 2U);
  EXPECT_EQ(recorder_.messages()[0], whole);
  EXPECT_THAT(recorder_.messages()[1],
              testing::MatchesRegex("Cannot open file \"%2%%x+\\.\\.\\.x+\": why"));
  EXPECT_LE(recorder_.messages()[1].size(), 255U);
}

// The buffer of 256 bytes stays, but what says what went wrong must reach the reader: long names
// give way, in whole characters and keeping their ends, before the message's own words do.
TEST_F(MessageOutput, LongNamesGiveWayToTheWordsOfTheMessage) {
  OSCollation.set_os_collation(CASE_INSENSITIVE);
  std::string accents;
  for (int i = 0; i < 100; ++i) accents += "\u00e9";
  const std::string path = "/" + accents + "/" + std::string(200, 'd') + "/file.log";
  const std::string fits(255 - std::string("Cannot open file \"\": why").size(), 'f');
  const struct {
    std::string name, reason, pattern;
  } cases[] = {
      {path, "why", "Cannot open file \"/(\u00e9)+\\.\\.\\.d+/file\\.log\": why"},
      {std::string(300, 'n'), std::string(300, 'r'),
       "Cannot open file \"n+\\.\\.\\.n+\": r+\\.\\.\\.r+"},
      {fits, "why", "Cannot open file \"f+\": why"},
  };
  for (const auto& [name, reason, pattern] : cases) {
    recorder_.Clear();
    MessageByID(recorder_.callback(), msg::kCannotOpenFile, name, reason);
    const std::string text = recorder_.messages().at(0);
    EXPECT_THAT(text, testing::ContainsRegex("^" + pattern + "$"));
    EXPECT_LE(text.size(), 255U);
    EXPECT_GE(text.size(), 250U) << "the names keep what room there is";
  }
  OSCollation.set_c_collation(CASE_INSENSITIVE);
}

TEST_F(MessageOutput, WithoutMemoryTheFormatItselfIsSent) {
  FreeMessageMem();
  {
    const test::AllocationFault fault(1);
    EXPECT_EQ(Message(recorder_.callback(), "lost %1", "detail"), 0);
  }
  EXPECT_EQ(Message(recorder_.callback(), "kept %1", "detail"), 7);
  EXPECT_THAT(recorder_.messages(), ElementsAre("lost %1", "kept detail"));
}

TEST_F(MessageOutput, CantOpenNamesFileRoleAndReason) {
  std::vector<std::string> seen;
  on_message = [&](const char* text) {
    seen.push_back(FormatText("%1 %2", GetLastMessageId(), text));
  };
  errno = EACCES;
  CantOpen("a", FileRole{7}, Callback);
  CantOpenUTError("b", FileRole::kDatabase, UTErrorCode(FILE_NOT_DB), Callback);
  Message(Callback, "plain");
  SetLastMessageId(5);
  MessageArgList(Callback, "list", {});
  EXPECT_THAT(
      seen,
      ElementsAre("5379 Cannot open file \"a\": Permission was denied (error 13).",
                  "5412 Cannot open database or log file \"b\": File \"b\" is not a database.",
                  "0 plain", "0 list"));
}

TEST_F(MessageOutput, ANestedMessageLeavesTheOuterTextAlone) {
  const std::string inner(3000, 'i');
  std::vector<short> results;
  on_message = [&](const char* text) {
    results.push_back(Message(recorder_.callback(), "%1", inner));
    FreeMessageMem();
    EXPECT_STREQ(text, "outer");
  };
  Message(Callback, "outer");
  SetAllowRecursiveMessages(true);
  Message(Callback, "outer");
  EXPECT_THAT(results, ElementsAre(0, 7));
  EXPECT_THAT(recorder_.messages(), ElementsAre(inner));
}

TEST_F(MessageOutput, EightThreadsEachSeeTheirOwnNumber) {
  constexpr int kThreads = 8;
  constexpr int kMessagesEach = 300;
  int matching = 0;  // guarded by the message lock alone
  on_message = [&](const char* text) {
    matching += text == OSLangString.Format(GetLastMessageId(), GetLastMessageId());
  };
  {
    std::vector<std::jthread> threads;
    for (uint32_t id = msg::kErrnoNone; threads.size() < kThreads; ++id) {
      threads.emplace_back([id] {
        for (int i = 0; i < kMessagesEach; ++i) {
          i % 2 ? MessageByID(Callback, id, id) : MessageByID(OSLangString, Callback, id, id);
          if (i % 100 == 0) FreeMessageMem();
        }
      });
    }
  }
  EXPECT_EQ(matching, kThreads * kMessagesEach);
}

TEST_F(MessageOutput, AChildCanSendWhateverTheParentWasSending) {
  const auto fork_and_send = [] {
    const pid_t child = fork();
    if (child == 0) {
      alarm(60);
      _exit(Message([](const char*) -> short { return 3; }, "from the child"));
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, W_EXITCODE(3, 0));
  };

  std::latch inside(1);
  on_message = [&](const char*) {
    inside.count_down();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  };
  std::latch forked(1);
  std::jthread sender([&] {
    Message(Callback, "slow");
    forked.wait();
  });
  inside.wait();
  fork_and_send();
  forked.count_down();
  sender.join();

  SetAllowRecursiveMessages(true);
  on_message = [&](const char*) { fork_and_send(); };
  Message(Callback, "forking");
}

}  // namespace
}  // namespace admintool
