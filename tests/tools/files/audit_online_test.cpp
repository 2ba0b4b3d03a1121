/*
 * Checks that auditing over an SQLCA that was initialised but never connected returns false and
 * leaves a negative sqlcode.
 */
#include "sql/audit.h"
#include "support/started_library.h"

namespace admintool {
namespace {

using AuditOnline = test::LibraryTest;

TEST_F(AuditOnline, AUseThatNoServerRecordedIsNotAudited) {
  SQLCA unconnected;
  ASSERT_TRUE(db_init(&unconnected));
  EXPECT_FALSE(AuditUsageOnline("DUDIDI", unconnected));
  EXPECT_LT(unconnected.sqlcode, 0);
  db_fini(&unconnected);
}

}  // namespace
}  // namespace admintool
