// What a synchronization decides from the ones before it in the run: the retries of those whose
// background connection was rolled back, and whether a kept hovering scan survives a change of
// SendTriggers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/client/engine/background_retry.h"
#include "sync/client/engine/send_triggers_choice.h"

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

TEST(SendTriggersChoice, AChangeDropsAKeptScanUnlessTheSynchronizationStartsOverAnyway) {
  struct Sync {
    bool send, hovering, first, forced;
    bool dropped;
  };
  struct Case {
    const char* what;
    std::vector<Sync> syncs;
  } cases[] = {
      {"hovering",
       {{false, true, true, false, false},  // the first of the run
        {true, true, false, false, true},   // changed
        {true, true, false, false, false}}},
      // A forced rescan already scans under the new choice; the choice still counts as taken.
      {"forced rescan",
       {{false, true, true, false, false},
        {true, true, false, true, false},
        {true, true, false, false, false},
        {false, true, false, false, true}}},
      {"not hovering", {{false, false, true, false, false}, {true, false, false, false, false}}},
  };
  for (const Case& c : cases) {
    SendTriggersChoice choice;
    for (size_t i = 0; i < c.syncs.size(); ++i) {
      const Sync& s = c.syncs[i];
      EXPECT_EQ(choice.Take(s.send, s.hovering, s.first, s.forced), s.dropped)
          << c.what << " " << i;
    }
  }
}

}  // namespace
}  // namespace admintool::sync
