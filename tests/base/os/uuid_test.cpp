/*
 * Checks that time-based UUIDs stay distinct when the clock stalls or is set back, and across
 * threads and a fork. The generator tests supply a clock and a fixed node, so whole strings can be
 * predicted. The clocks read static variables because their lambdas capture nothing.
 */
#include "base/os/uuid.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

namespace admintool {
namespace {

constexpr UuidNode kNode = {0x81, 2, 3, 4, 5, 6};
constexpr uuid_time_t kMillisecond = 10'000;

TEST(Uuid, OneReadingServesTenThousand) {
  static uint64_t readings;
  readings = 0;
  // The clock stands still for longer than a millisecond's UUIDs last.
  UuidGenerator generator([] { return readings++ / 15'000 * kMillisecond; }, kNode);
  // The clock gives 0 for 15,000 calls, then 10,000, yet the times must rise by one without a gap
  // or a new sequence.
  for (uint32_t time = kMillisecond; time < 3 * kMillisecond + 2; ++time) {
    char expected[40];
    snprintf(expected, sizeof expected, "%08x-0000-1000-8000-810203040506", time);
    ASSERT_EQ(UUIDToString(generator.Next()), expected);
  }
}

TEST(Uuid, AClockSetBackRaisesTheSequence) {
  static uuid_time_t now;
  now = 0;
  UuidGenerator generator([] { return now; }, kNode);
  now = 0xFABC'DEF0'1234'5678;
  // The version digit 1 replaces the top digit F of the time.
  EXPECT_EQ(UUIDToString(generator.Next()), "12345678-def0-1abc-8000-810203040506");
  now -= 0x5678;
  EXPECT_EQ(UUIDToStringCompact(generator.Next()), "12340000def01abc8001810203040506");
}

TEST(Uuid, ThreadsAndChildProcessesNeverRepeatOne) {
  std::vector<UuidBytes> made(4000);
  const auto fill = [&](size_t start) {
    // Each thread writes every other element, so the vector needs no lock.
    for (size_t i = start; i < made.size(); i += 2) made[i] = UUIDGen();
  };
  std::thread other(fill, 1);
  fill(0);
  other.join();
  EXPECT_EQ(std::set(made.begin(), made.end()).size(), made.size());

  const pid_t child = fork();
  // The child exits with 1 if it kept its parent's node; _exit skips the parent's exit handlers.
  if (child == 0) _exit(DeserializeUUID(UUIDGen()).node == DeserializeUUID(made[0]).node);
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
}

TEST(Uuid, TheStoredFormIsLittleEndian) {
  const a_uuid record{0x03020100, 0x0504, 0x0706, 8, 9, {10, 11, 12, 13, 14, 15}};
  const UuidBytes bytes = SerializeUUID(record);
  EXPECT_EQ(UUIDToString(bytes), "00010203-0405-0607-0809-0a0b0c0d0e0f");
  EXPECT_EQ(DeserializeUUID(bytes), record);
}

}  // namespace
}  // namespace admintool
