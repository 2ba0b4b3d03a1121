/*
 * Compares what the base/os functions report with the kernel's own account in /proc and the
 * resource limits, so most machine-dependent expectations are read at run time. Parsing,
 * byte-order and error-mapping functions get fixed inputs instead. Tests that change the thread
 * name or the address-space limit put the old value back themselves, because later tests run in
 * the same process.
 */
#include <gmock/gmock.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstring>

#include "base/files/memory_map.h"
#include "base/os/compare_swap.h"
#include "base/os/connect_error.h"
#include "base/os/cpuid.h"
#include "base/os/environment.h"
#include "base/os/machine.h"
#include "base/os/memory_sizes.h"
#include "base/os/threads.h"
#include "base/os/user.h"
#include "support/temp_dir.h"

namespace admintool {
namespace {

using test::ReadFile;

std::string KernelText(const std::string& name) {
  const std::string line = ReadFile("/proc/sys/kernel/" + name);
  // The kernel ends these files with a newline. Without one, find gives npos and the whole text is
  // returned.
  return line.substr(0, line.find('\n'));
}

TEST(Machine, AgreesWithTheKernel) {
  EXPECT_EQ(GetCompactOSVersionString(),
            "Linux " + KernelText("osrelease") + " " + KernelText("version") + " x86_64");
  EXPECT_EQ(GetMachineHostName(), KernelText("hostname"));
  EXPECT_EQ(get_os_processor_architecture(), "X86_64");
  EXPECT_TRUE(GetOSIs64Bit());
  EXPECT_TRUE(IsThreaded());
  EXPECT_EQ(unix_getpwuid(0).value().name, "root");
  // This uid fits only in an unsigned 32-bit number; an id with no account must give an empty
  // result.
  EXPECT_FALSE(unix_getpwuid(3'999'999'999));
}

TEST(Machine, ByteOrderOfOtherPlatforms) {
  // X86_64 wins although SPARC comes first in the text.
  EXPECT_EQ(same_endian_as_current("SPARC X86_64", ""), true);
  EXPECT_EQ(same_endian_as_current("SPARC", "Linux"), false);
  // IA64 alone decides nothing: it matches this little-endian machine under Linux but not under
  // HP-UX.
  EXPECT_EQ(same_endian_as_current("a IA64 b", "Linux"), true);
  EXPECT_EQ(same_endian_as_current("a IA64 b", "HP-UX 11"), false);
  EXPECT_EQ(same_endian_as_current("ARM", "HP-UX 11"), true);
  // With an unknown processor the system name decides, and if that is unknown too there is no
  // answer.
  EXPECT_EQ(same_endian_as_current("other", "Linux 6"), true);
  EXPECT_EQ(same_endian_as_current("other", "other"), std::nullopt);
}

TEST(Cpuid, AgreesWithTheKernel) {
  const std::string cpuinfo = ReadFile("/proc/cpuinfo");
  const auto lists = [&](const char* word) { return cpuinfo.find(word) != std::string::npos; };
  EXPECT_EQ(IsIntelCPU(), lists("GenuineIntel"));
  EXPECT_EQ(IsAMDCPU(), lists("AuthenticAMD"));
  // The blanks keep a longer flag such as "vaes" from matching.
  EXPECT_EQ(IsAESNISupported(), lists(" aes ") && (IsIntelCPU() || IsAMDCPU()));
  EXPECT_THAT(GetCPUBrandString().value(), testing::MatchesRegex("[ -~]{1,48}"));
  EXPECT_FALSE(GetCPUID(0x7FFFFFFF));
  EXPECT_FALSE(GetCPUID(0xFFFFFFFF));
}

TEST(MemorySizes, TheWorkingSetFollowsTouchedPagesWhateverTheProgramIsCalled) {
  constexpr size_t kSize = 32 << 20;
  char name[16] = "";
  prctl(PR_GET_NAME, name);
  // These 15 characters fill the kernel's 16-byte name. /proc/self/stat prints the name in
  // parentheses, so its blanks and ")" would mislead a parser that splits naively.
  prctl(PR_SET_NAME, "a name (with) 1");
  void* block = unix_mmap(nullptr, kSize, PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  const uint64_t untouched = OS_WorkingSetSize();
  // Anonymous pages become resident only when written. Half of the 32 MB is enough to pass, which
  // leaves room for other pages to be dropped meanwhile.
  std::memset(block, 1, kSize);
  EXPECT_GT(OS_WorkingSetSize(), untouched + kSize / 2);
  unix_munmap(block, kSize);
  prctl(PR_SET_NAME, name);

  EXPECT_GT(OS_TotalPhysicalMemory(), untouched);
  EXPECT_LE(OS_AvailableSwap(), OS_TotalSwap());
  EXPECT_LT(OS_AvailablePhysicalMemory(), uint64_t{1} << 48);
}

TEST(MemorySizes, TheAddressSpaceFollowsTheLimit) {
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &original), 0);
  EXPECT_EQ(OS_TotalAddressSpace(), std::min<uint64_t>(original.rlim_cur, 0x7FFFFFE0000));
  EXPECT_LT(OS_AvailableAddressSpace(), OS_TotalAddressSpace());

  const rlimit lowered{1 << 20, original.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_AS, &lowered), 0);
  // The limit is restored before the check, since new mappings fail while it is 1 MB.
  const uint64_t total = OS_TotalAddressSpace();
  setrlimit(RLIMIT_AS, &original);
  EXPECT_EQ(total, 1U << 20);
}

TEST(MemorySizes, AvailableIsFreePlusCached) {
  const uint64_t unknown = 0 - OS_PageSize();
  // Adds 5000000000 and 2, a sum beyond 32 bits. SwapCached must not pass for Cached, and the
  // blank line ends the scan, as the next case shows.
  EXPECT_EQ(AvailableMemoryIn("MemTotal: 9 kB\nMemFree:  5000000000 kB\nSwapCached: 7 kB\n"
                              "Cached: 2 kB\n\nCached: 1 kB\n"),
            5'000'000'002U * 1024);
  EXPECT_EQ(AvailableMemoryIn("MemFree: 3 kB\n\nCached: 2 kB\n"), unknown);
  EXPECT_EQ(AvailableMemoryIn(""), unknown);
}

TEST(CompareSwap, AFailureTellsThePresentValue) {
  uint64_t target = 5;
  uint64_t expected = 5;
  EXPECT_TRUE(CSwap64(target, expected, uint64_t{6} << 32));
  // expected still holds 5 here, so the swap fails and loads the present value into it.
  EXPECT_FALSE(CSwap64(target, expected, 7));
  EXPECT_EQ(expected, uint64_t{6} << 32);
}

TEST(Environment, ValuesAreCutToTheSize) {
  const test::ScopedEnv variable("SOME_VALUE", "abcdef");
  // The size counts the terminator, so 4 leaves three characters.
  EXPECT_EQ(ut_getenv("SOME_VALUE", 4), "abc");
  EXPECT_EQ(ut_getenv("SOME_VALUE", 0), "");
  EXPECT_EQ(ut_getenv("NO_SUCH_VALUE", 4), std::nullopt);
}

TEST(ConnectError, MapsToToolResults) {
  const std::pair<int, int> cases[] = {{-840, 12}, {-100, 11}, {-80, 11},
                                       {-83, 7},   {-82, 7},   {-81, 9}};
  for (const auto& [sqlcode, result] : cases) {
    SQLCA sqlca{};
    sqlca.sqlcode = sqlcode;
    EXPECT_EQ(MapConnectError(sqlca), result) << sqlcode;
  }
}

}  // namespace
}  // namespace admintool
