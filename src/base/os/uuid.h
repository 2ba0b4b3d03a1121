// Time-based UUIDs (RFC 4122, version 1) and their text and byte forms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace admintool {

inline constexpr std::size_t kUuidSize = 16;
using UuidBytes = std::array<std::uint8_t, kUuidSize>;
using UuidNode = std::array<std::uint8_t, 6>;

// 100-nanosecond intervals since 1582-10-15 00:00 UTC.
using uuid_time_t = std::uint64_t;

// A new UUID in the byte order of the RFC. The node is not a network address but a digest, made
// once per process. Any thread may call it.
UuidBytes UUIDGen();

// 36 lower-case characters in groups of 8-4-4-4-12.
std::string UUIDToString(std::span<const std::uint8_t, kUuidSize> uuid);
// The same 32 digits without the dashes.
std::string UUIDToStringCompact(std::span<const std::uint8_t, kUuidSize> uuid);

struct a_uuid {
  std::uint32_t time_low;
  std::uint16_t time_mid;
  std::uint16_t time_hi_and_version;
  std::uint8_t clock_seq_hi_and_reserved;
  std::uint8_t clock_seq_low;
  UuidNode node;

  bool operator==(const a_uuid&) const = default;
};

// The stored form of the record. Unlike in UUIDGen's result, its time fields are little-endian.
UuidBytes SerializeUUID(const a_uuid& uuid);
a_uuid DeserializeUUID(std::span<const std::uint8_t, kUuidSize> input);

// The sequence behind UUIDGen, for one thread at a time.
class UuidGenerator {
 public:
  // Gives whole milliseconds; the generator counts through the 10,000 intervals of each.
  using Clock = uuid_time_t (*)();

  UuidGenerator(Clock read_clock, const UuidNode& node);

  // Waits for the clock to move when its present reading is used up.
  UuidBytes Next();

 private:
  uuid_time_t NextTime();

  Clock read_clock_;
  UuidNode node_;
  uuid_time_t time_last_;  // the last reading of the clock
  std::uint32_t uuids_this_tick_;
  uuid_time_t last_time_ = 0;  // the last timestamp given out
  std::uint16_t clock_seq_ = 0;
};

}  // namespace admintool
