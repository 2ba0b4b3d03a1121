#include "support/faults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "support/temp_dir.h"

namespace admintool::test {
namespace {

TEST(Faults, OnlyTheChosenWriteFails) {
  const TempDir dir;
  const int file = creat((dir / "f").c_str(), 0600);
  const WriteFault fault(2);
  EXPECT_EQ(write(file, "a", 1), 1);
  EXPECT_FALSE(fault.fired());
  EXPECT_EQ(write(file, "b", 1), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(fault.fired());
  EXPECT_EQ(write(file, "c", 1), 1);
  close(file);
  EXPECT_EQ(ReadFile(dir / "f"), "ac");
}

TEST(Faults, AllocationsFailInBothStyles) {
  void* block = nullptr;
  bool threw = false;
  {
    const AllocationFault fault(1, Fail::kFromThenOn);
    block = std::malloc(8);
    try {
      const std::vector<int> numbers(8);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
  }
  EXPECT_EQ(block, nullptr);
  EXPECT_TRUE(threw);
}

}  // namespace
}  // namespace admintool::test
