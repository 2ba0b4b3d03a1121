#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/failure/assertion.h"
#include "base/failure/error_code.h"
#include "base/failure/exit_frame.h"

namespace admintool {
namespace {

using testing::KilledBySignal;

TEST(ExitFrame, FramesNestAndRunDestructors) {
  EXPECT_EQ(spawn([] {}), 0);
  EXPECT_EQ(spawnp(suicide, 0), 1);

  const auto resource = std::make_shared<int>();
  const int status = spawn([&] {
    const auto held = resource;
    EXPECT_EQ(spawnp(suicide, 3), 3);
    std::thread([] { EXPECT_FALSE(spawned()); }).join();
    try {
      suicide(7);
    } catch (const std::exception&) {
      ADD_FAILURE() << "only spawn may catch it";
    }
  });
  EXPECT_EQ(status, 7);
  EXPECT_EQ(resource.use_count(), 1);

  EXPECT_THROW(spawn([] { throw std::bad_alloc(); }), std::bad_alloc);
  EXPECT_FALSE(spawned());
}

TEST(AssertionDeathTest, ReportsAndAborts) {
  EXPECT_EXIT(
      UT_AssertStrFn("bad %d", "a.c", 12, 5), KilledBySignal(SIGABRT),
      testing::Eq(
          "*** Assertion Failure ***\nbad 5\nFile 'a.c' at line #12\nAborting execution...\n\n"));
  EXPECT_EXIT(UT_AssertStrFn("%300d", "a.c", 12, 5), KilledBySignal(SIGABRT), "\\*\n {255}\n\n$");
  EXPECT_EXIT(suicide(2), KilledBySignal(SIGABRT), "spawned");
  EXPECT_EXIT(
      {
        UT_AssertSetMessageFn([](const char*, const char*, bool, bool&) { _exit(9); });
        UT_ASSERT(false);
      },
      testing::ExitedWithCode(9), "");
}

// Puts a question three times and exits with the answers as bits, the first one highest.
void AskThreeTimes(const std::string& typed) {
  int ends[2];
  if (pipe(ends) != 0 || write(ends[1], typed.data(), typed.size()) < 0) std::abort();
  close(ends[1]);
  dup2(ends[0], STDIN_FILENO);
  int answers = 0;
  for (int i = 0; i < 3; ++i) {
    bool answer = true;
    ut_assert_message("Go?", "T", true, answer);
    answers = answers * 2 + answer;
  }
  _exit(answers);
}

TEST(AssertionDeathTest, AsksOnTheTerminal) {
  const std::string prompt = "*** T ***\nGo? [Y|N|B] ";
  const std::string retry = "Huh? Please try again; answer one of Y or N ...\n";
  EXPECT_EXIT(AskThreeTimes("? \ty\r\nb"), testing::ExitedWithCode(0b100),
              testing::Eq(prompt + retry + prompt + "Y\n" + prompt + "B\n" + prompt + "N\n"));
  EXPECT_EXIT(AskThreeTimes("qyy"), testing::ExitedWithCode(0), testing::Eq(prompt + "Q\n"));
}

TEST(ErrorCode, BothKindsAnswerTheSameQuestions) {
  EXPECT_TRUE(UTErrorCode(UTErrorType::ET_OS, ENOSPC).is_disk_full());
  EXPECT_TRUE(UTErrorCode(UTErrorType::ET_DB_INIT, -29996).is_file_not_found());
  EXPECT_FALSE(UTErrorCode(UTErrorType::ET_DB_INIT, ENOENT).is_file_not_found());
}

}  // namespace
}  // namespace admintool
