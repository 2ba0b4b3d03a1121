// The retries of synchronizations whose background connection was rolled back: which pass runs
// in background mode and which is run again.
#include "sync/client/background_retry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace admintool::sync {
namespace {

// One pass: whether it connected in background mode, and what became of it ('r' rolled back and
// run again, 'x' rolled back and not run again, '.' ended otherwise).
std::string Passes(const DbsyncSyncCmd& cmd, const std::string& rolled_back) {
  BackgroundRetry retry;
  std::string shown;
  for (const char pass : rolled_back) {
    shown += retry.UseBackground(cmd) ? 'B' : '-';
    if (pass == 'y') {
      shown += retry.RolledBack(&cmd) ? 'r' : 'x';
    } else {
      retry.Ended();
      shown += '.';
    }
  }
  return shown;
}

TEST(BackgroundRetry, RolledBackPassesRunAgainUntilTheRetriesAreSpent) {
  struct Case {
    bool background;
    int32_t retries;
    std::string rolled_back;  // 'y' for each pass whose background connection was rolled back
    std::string passes;
  } cases[] = {
      // Two rollbacks with two retries: both run again, the third pass is not in background mode.
      {true, 2, "yyn", "BrBr-."},
      // Without retries a rollback ends the synchronization with 19 and it is not run again.
      {true, 0, "yn", "BxB."},
      // Another end starts the count over.
      {true, 1, "ynyn", "Br-.Br-."},
      // A negative count retries in background mode for ever.
      {true, -1, "yyyn", "BrBrBrB."},
      // Without background mode there is nothing to retry in it.
      {false, 2, "n", "-."},
  };
  for (const Case& c : cases) {
    DbsyncSyncCmd cmd;
    cmd.background_sync = c.background;
    cmd.background_retry = c.retries;
    EXPECT_EQ(Passes(cmd, c.rolled_back), c.passes) << c.retries << " " << c.rolled_back;
  }
}

}  // namespace
}  // namespace admintool::sync
