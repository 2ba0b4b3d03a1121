#include "base/os/uuid.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "base/encoding/md5.h"
#include "base/os/machine.h"
#include "base/os/ticks.h"
#include "base/text/ascii.h"
#include "base/thread/mutex.h"

namespace admintool {
namespace {

constexpr std::uint32_t kIntervalsPerMillisecond = 10'000;
constexpr uuid_time_t kUuidTimeOf1970 = 122'192'928'000'000'000;

constexpr std::uint16_t kTimeHighBits = 0x0FFF;
constexpr std::uint16_t kVersionOne = 0x1000;
constexpr std::uint8_t kClockSeqHighBits = 0x3F;
constexpr std::uint8_t kVariant = 0x80;
constexpr std::uint8_t kNotAnAddress = 0x80;

UuidBytes Pack(const a_uuid& uuid, std::endian order) {
  std::vector<std::uint8_t> bytes;
  ByteWriter writer(bytes, order);
  writer.Write(uuid.time_low);
  writer.Write(uuid.time_mid);
  writer.Write(uuid.time_hi_and_version);
  writer.Write(uuid.clock_seq_hi_and_reserved);
  writer.Write(uuid.clock_seq_low);
  writer.WriteBytes(uuid.node);
  UuidBytes packed{};
  std::copy_n(bytes.begin(), packed.size(), packed.begin());
  return packed;
}

uuid_time_t get_system_time() {
  return kUuidTimeOf1970 + a_tod_tick::Now().milliSeconds() * kIntervalsPerMillisecond;
}

// The process id tells apart processes that start within one millisecond, which would otherwise
// make the very same UUIDs.
UuidNode generate_random_node_id(pid_t process) {
  std::vector<std::uint8_t> seed;
  ByteWriter writer(seed);
  writer.Write(get_system_time());
  writer.WriteText(GetMachineHostName());
  writer.Write(process);

  const Md5Digest digest = Md5(AsText(seed));
  UuidNode node{};
  std::copy_n(digest.begin(), node.size(), node.begin());
  node[0] |= kNotAnAddress;
  return node;
}

}  // namespace

// The reading taken here counts as used up, so that a process does not repeat what its
// predecessor made in the same millisecond.
UuidGenerator::UuidGenerator(Clock read_clock, const UuidNode& node)
    : read_clock_(read_clock),
      node_(node),
      time_last_(read_clock()),
      uuids_this_tick_(kIntervalsPerMillisecond) {}

uuid_time_t UuidGenerator::NextTime() {
  do {
    const uuid_time_t reading = read_clock_();
    if (reading != time_last_) {
      time_last_ = reading;
      uuids_this_tick_ = 0;
    }
  } while (uuids_this_tick_ == kIntervalsPerMillisecond);
  return time_last_ + uuids_this_tick_++;
}

UuidBytes UuidGenerator::Next() {
  const uuid_time_t time = NextTime();
  if (time < last_time_) ++clock_seq_;
  last_time_ = time;
  const a_uuid uuid{
      .time_low = static_cast<std::uint32_t>(time),
      .time_mid = static_cast<std::uint16_t>(time >> 32),
      .time_hi_and_version = static_cast<std::uint16_t>((time >> 48 & kTimeHighBits) | kVersionOne),
      .clock_seq_hi_and_reserved =
          static_cast<std::uint8_t>((clock_seq_ >> 8 & kClockSeqHighBits) | kVariant),
      .clock_seq_low = static_cast<std::uint8_t>(clock_seq_),
      .node = node_,
  };
  return Pack(uuid, std::endian::big);
}

UuidBytes UUIDGen() {
  static Mutex mutex;
  static std::optional<UuidGenerator> generator;
  static pid_t owner = 0;

  const std::lock_guard lock(mutex);
  // A forked child needs a node of its own as well.
  if (const pid_t process = ::getpid(); process != owner) {
    generator.emplace(get_system_time, generate_random_node_id(process));
    owner = process;
  }
  return generator->Next();
}

std::string UUIDToString(std::span<const std::uint8_t, kUuidSize> uuid) {
  std::string text = UUIDToStringCompact(uuid);
  for (const std::size_t position : {8, 13, 18, 23}) text.insert(position, 1, '-');
  return text;
}

std::string UUIDToStringCompact(std::span<const std::uint8_t, kUuidSize> uuid) {
  std::string text;
  text.reserve(sizeof "01234567-89ab-cdef-0123-456789abcdef");
  for (const std::uint8_t byte : uuid) {
    text += kLowerHexDigits[byte >> 4];
    text += kLowerHexDigits[byte & 0xF];
  }
  return text;
}

UuidBytes SerializeUUID(const a_uuid& uuid) { return Pack(uuid, std::endian::little); }

a_uuid DeserializeUUID(std::span<const std::uint8_t, kUuidSize> input) {
  ByteReader reader(input);
  a_uuid uuid{
      .time_low = reader.Read<std::uint32_t>(),
      .time_mid = reader.Read<std::uint16_t>(),
      .time_hi_and_version = reader.Read<std::uint16_t>(),
      .clock_seq_hi_and_reserved = reader.Read<std::uint8_t>(),
      .clock_seq_low = reader.Read<std::uint8_t>(),
  };
  for (std::uint8_t& byte : uuid.node) byte = reader.Read<std::uint8_t>();
  return uuid;
}

}  // namespace admintool
