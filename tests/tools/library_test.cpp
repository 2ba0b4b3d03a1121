/*
 * Checks that the library counts its starts: messages are available from the first DEZudidInit
 * until the matching last DEZudidFini, after which it can start again. A start without memory and
 * a call that only sets the client id are covered too.
 */
#include <admintool/library.h>
#include <gtest/gtest.h>

#include "locale/messages/lang_string.h"
#include "messages/report.h"
#include "report/client_id.h"
#include "support/faults.h"

namespace admintool {
namespace {

// The text can be looked up only while the library is started, so an empty one means stopped.
bool Started() { return !OSLangString.GetString(msg::kBadVersion).empty(); }

TEST(Library, StopsWithTheLastFiniAndStartsAgain) {
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(Started());
    EXPECT_EQ(DEZudidInit(nullptr), 0);
    EXPECT_EQ(DEZudidInit(nullptr), 0);
    EXPECT_EQ(DEZudidFini(nullptr), 0);
    EXPECT_TRUE(Started());
    EXPECT_EQ(DEZudidFini(nullptr), 0);
  }
  EXPECT_FALSE(Started());
}

TEST(Library, AStartWithoutMemoryFailsCleanly) {
  bool fired = true;
  for (long nth = 1; fired; ++nth) {
    short result;
    {
      const test::AllocationFault fault(nth);
      result = DEZudidInit(nullptr);
      fired = fault.fired();
    }
    EXPECT_TRUE(result == 0 ? Started() : fired) << nth;
    // The fault is over, yet the second call repeats the first result. Both calls count even after
    // a failed start, hence two calls of DEZudidFini.
    EXPECT_EQ(DEZudidInit(nullptr), result);
    DEZudidFini(nullptr);
    DEZudidFini(nullptr);
    ASSERT_FALSE(Started());
  }
}

TEST(Library, SettingTheClientIdNeitherStartsNorCounts) {
  // This pointer is never followed; its value carries the client id. The result 1 is not a start,
  // so no DEZudidFini is due.
  EXPECT_EQ(DEZudidInit(reinterpret_cast<const a_dezudid_info*>(0xFF0501)), 1);
  EXPECT_EQ(dezudid_client_id, 5);
  EXPECT_EQ(DEZudidInit(ADMINTOOL_SET_CLIENT_ID(25)), 1);
  EXPECT_EQ(dezudid_client_id, 25);
  EXPECT_FALSE(Started());

  EXPECT_EQ(DEZudidInit(nullptr), 0);
  EXPECT_TRUE(Started());
  DEZudidFini(nullptr);
  EXPECT_FALSE(Started());
}

}  // namespace
}  // namespace admintool
