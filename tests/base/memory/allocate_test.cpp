/*
 * Checks what the allocators return and report when memory runs out, when nothing is asked for and
 * when sizes overflow. The test program supplies its own out-of-memory hook and system log, so it
 * can grant a single retry and read back the logged line. Injected faults make the allocations
 * fail.
 */
#include "base/memory/allocate.h"

#include <gtest/gtest.h>
#include <syslog.h>

#include <cstdarg>
#include <string>
#include <utility>

#include "support/faults.h"

namespace {

// The hook hands this out once and resets it, so a second failure finds no reserve.
bool reserve_available = false;
char log_identity[32];
char last_log_line[64];

}  // namespace

// The test program has a memory reserve to give, and a system log of its own.
bool admintool::ut_out_of_memory() { return std::exchange(reserve_available, false); }

// Definitions in the program take precedence over those of the C library, so log calls end up in
// the buffers above.
extern "C" void openlog(const char* identity, int, int) {
  std::snprintf(log_identity, sizeof log_identity, "%s", identity);
}

extern "C" void syslog(int, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(last_log_line, sizeof last_log_line, format, arguments);
  va_end(arguments);
}

namespace admintool {
namespace {

using test::AllocationFault;
using test::Fail;

// What the allocation printed while no memory was to be had.
template <typename Allocation>
std::string ReportOfFailed(Allocation allocation) {
  testing::internal::CaptureStdout();
  void* block = nullptr;
  {
    // The inner block ends the fault before the expectation and the captured text need memory
    // themselves.
    const AllocationFault fault(1, Fail::kFromThenOn);
    block = allocation();
  }
  EXPECT_EQ(block, nullptr);
  return testing::internal::GetCapturedStdout();
}

TEST(Allocate, NothingAskedForGivesNull) {
  // Nothing is printed even while allocations fail, so a size of 0 does not count as a failure.
  EXPECT_EQ(ReportOfFailed([] { return ut_alloc(0); }), "");
  EXPECT_EQ(ut_calloc(0), nullptr);
  EXPECT_EQ(ut_memdup("a", 0), nullptr);
  EXPECT_EQ(ut_memdup(nullptr, 1), nullptr);
  EXPECT_EQ(ut_strdup(nullptr), nullptr);
  EXPECT_EQ(ut_realloc(ut_alloc(8), 0), nullptr);
  // With a 64-bit size_t the product is 2^64 + 2 and would wrap to 2, giving a block far too
  // small.
  EXPECT_EQ(uicalloc(SIZE_MAX / 2 + 2, 2), nullptr);
}

TEST(Allocate, CopiesText) {
  EXPECT_STREQ(HeapPtr<char>(ut_strndup("abcdef", 3)).get(), "abc");
  EXPECT_STREQ(HeapPtr<char>(ut_strndup("ab", 10)).get(), "ab");
  // Empty text gives a real block, unlike the null pointer above.
  EXPECT_STREQ(HeapPtr<char>(ut_strdup("")).get(), "");
}

TEST(Allocate, OnlyTheGeneralAllocatorsReportFailure) {
  EXPECT_EQ(ReportOfFailed([] { return ut_malloc(1); }), "");
  EXPECT_EQ(ReportOfFailed([] { return ut_calloc(1); }), "");
  EXPECT_EQ(ReportOfFailed([] { return ut_memdup("a", 1); }), "");
  EXPECT_EQ(ReportOfFailed([] { return ut_realloc(nullptr, 1); }), "");
  EXPECT_EQ(ReportOfFailed([] { return ut_strdup("a"); }), "Out of memory (ut_alloc)\n");
  EXPECT_STREQ(last_log_line, "Out of memory (ut_alloc)");
  EXPECT_STREQ(log_identity, "Quendra");

  // Allocated before the fault starts. A failed ut_realloc leaves the old block valid, and the
  // caller still owns it.
  const HeapPtr<char> block(ut_strdup("kept"));
  EXPECT_EQ(ReportOfFailed([&] { return ut_realloc(block.get(), 100); }), "Out of memory\n");
  EXPECT_STREQ(block.get(), "kept");
}

TEST(Allocate, RetriesOnceWhenTheHookReleasedMemory) {
  reserve_available = true;
  // Fails the first attempt; the hook then reports released memory and the second attempt
  // succeeds.
  const AllocationFault fault(1);
  const HeapPtr<void> block(ut_malloc(1));
  EXPECT_TRUE(fault.fired() && block != nullptr);
}

TEST(Allocate, AFatalReportIsNeverAFormat) {
  testing::internal::CaptureStdout();
  ut_fatal(nullptr);
  // As a format, this text would make printf look for an argument that was not passed.
  ut_fatal("100%s");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown error\n100%s\n");
  EXPECT_STREQ(last_log_line, "100%s");
}

}  // namespace
}  // namespace admintool
