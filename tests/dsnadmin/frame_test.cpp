// What the program's frame offers beyond what the commands use.

#include <gtest/gtest.h>
#include <pty.h>

#include "base/files/unique_fd.h"
#include "dsnadmin/console.h"
#include "dsnadmin/signals.h"
#include "dsnadmin/switches.h"
#include "locale/collation/collation.h"
#include "support/temp_dir.h"

namespace admintool::dsnadmin {
namespace {

// Every piece of text passes through a pseudo-terminal, so the test reads back the exact bytes
// that a user's screen would get.
TEST(Console, StatusLinesOverwriteEachOtherOnATerminal) {
  int master = -1;
  int slave = -1;
  termios raw = {};
  cfmakeraw(&raw);
  // Raw mode turns off output processing; otherwise the terminal would turn each newline into
  // "\r\n" and the byte counts below would not fit.
  ASSERT_EQ(openpty(&master, &slave, nullptr, &raw, nullptr), 0);
  const UniqueFd screen(master);
  const UniqueFd terminal(slave);
  const test::TempDir directory;
  ASSERT_TRUE(OpenOutputFile(directory / "log"));

  // No assertion stands between the two dup2 calls, since a failing ASSERT returns at once and
  // would leave stdout on the terminal.
  const UniqueFd saved(dup(STDOUT_FILENO));
  dup2(terminal.get(), STDOUT_FILENO);
  for (const char* text : {"long", "x", static_cast<const char*>(nullptr), "again"}) {
    get_callback_status()(text);
  }
  get_callback_msg()("done");
  OutputByteStrm("raw");
  dup2(saved.get(), STDOUT_FILENO);
  CloseOutputFile();

  // "x" gets three spaces to wipe out "ong", the null text leaves one space over the "x", and the
  // message first ends the status line with "\r\n".
  const std::string expected = "long\rx   \r \ragain\r\ndone\nraw";
  ASSERT_TRUE(terminal.WriteAll(std::string(expected.size(), '.')));  // so that reading cannot hang
  std::string shown(expected.size(), '\0');
  ASSERT_TRUE(screen.ReadExactly(shown.data(), shown.size()));
  EXPECT_EQ(shown, expected);
  // Messages and raw text reach the log, status lines do not.
  EXPECT_EQ(test::ReadFile(directory / "log"), "done\nraw");
}

TEST(Console, UnderstandsTheQuitWords) {
  ASSERT_EQ(OSLangString.Init(), LS_INIT_OKAY);
  OSCollation.set_os_collation(CASE_INSENSITIVE);
  EXPECT_EQ(GetCharModeQuitResponse(" Quit\n"), RESPONSE_QUIT);
  EXPECT_EQ(GetCharModeQuitResponse("q"), RESPONSE_QUIT);
  EXPECT_EQ(GetCharModeQuitResponse("yes"), RESPONSE_INVALID);
}

volatile sig_atomic_t deliveries = 0;
void CountDelivery(int, siginfo_t*, void*) { deliveries = deliveries + 1; }

TEST(Signals, HeldSignalWaitsForPauseOrRelease) {
  // Starts as something other than null, so that the null below proves the call wrote to it.
  SignalHandler previous = CountDelivery;
  ASSERT_TRUE(unix_handle_signal_with_context(SIGUSR1, CountDelivery, &previous));
  EXPECT_EQ(previous, nullptr);
  ASSERT_TRUE(unix_hold_signal(SIGUSR1));
  raise(SIGUSR1);
  ASSERT_EQ(deliveries, 0);
  EXPECT_TRUE(unix_sigpause(SIGUSR1));
  raise(SIGUSR1);
  // The count is 1, not 2: the pause let the first signal in and then held the signal again, so
  // the second raise is still waiting.
  EXPECT_EQ(deliveries, 1);
  EXPECT_TRUE(unix_release_signal(SIGUSR1));
  EXPECT_EQ(deliveries, 2);

  ASSERT_TRUE(unix_handle_signal_with_context(SIGUSR1, IgnoreSignal(), &previous));
  EXPECT_EQ(previous, CountDelivery);
  EXPECT_FALSE(unix_handle_signal_with_context(SIGKILL, CountDelivery));
}

TEST(Switches, SomeValuesMayBeEmptyOrBeginWithADash) {
  constexpr _ParameterTable_def kTable[] = {{"z", P_STRINGZ, 1}, {"new_startline", P_STRING, 2}};
  const std::string arguments[] = {"-z", "", "-new_startline", "-x", "-z", "-x"};
  size_t index = 0;
  // Each call leaves index on the value it took, 1 after the first, so ++index moves on to the
  // next switch.
  EXPECT_EQ(ProcessArgs(index, arguments, kTable).outcome, SwitchMatch::kMatched);
  EXPECT_EQ(ProcessArgs(++index, arguments, kTable).value, "-x");
  EXPECT_EQ(ProcessArgs(++index, arguments, kTable).outcome, SwitchMatch::kUsage);
}

}  // namespace
}  // namespace admintool::dsnadmin
