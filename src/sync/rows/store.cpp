// The writers of packed rows.
#include <algorithm>
#include <bit>
#include <cstring>

#include "base/failure/assertion.h"
#include "sync/rows/packed_layout.h"
#include "sync/rows/packed_row.h"

namespace admintool {

namespace {

using packed_layout::kGroupBits;
using packed_layout::kMaxBitIndex;
using packed_layout::kMore;

bool Fail(rp_store_info& info) {
  info.failed = true;
  return false;
}

bool PutBit(rp_store_info& info, bool bit) {
  if (info.failed) return false;
  if (info.bit_count >= info.bit_limit) return Fail(info);
  if (info.bits != nullptr) {
    const auto mask = static_cast<uint8_t>(1U << (info.bit_count % 8));
    uint8_t& byte = info.bits[info.bit_count / 8];
    byte = bit ? byte | mask : byte & ~mask;
  }
  ++info.bit_count;
  return true;
}

// Appends without scrambling. The length grows also when only counting.
bool Put(rp_store_info& info, ByteView bytes) {
  if (info.failed) return false;
  if (bytes.size() > UINT32_MAX - info.len) return Fail(info);
  if (info.output != nullptr) {
    if (bytes.size() > static_cast<size_t>(info.end - info.output)) return Fail(info);
    if (!bytes.empty()) std::memcpy(info.output, bytes.data(), bytes.size());
    info.output += bytes.size();
  }
  info.len += static_cast<rp_row_length>(bytes.size());
  return true;
}

template <std::unsigned_integral T>
bool PutVarint(rp_store_info& info, T value) {
  uint8_t bytes[(sizeof(T) * 8 + kGroupBits - 1) / kGroupBits];
  size_t count = 0;
  do {
    auto group = static_cast<uint8_t>(value & (kMore - 1));
    value >>= kGroupBits;
    if (value != 0) group |= kMore;
    bytes[count++] = group;
  } while (value != 0);
  return Put(info, {bytes, count});
}

// The magnitude in the unsigned type of the same width, so that the most negative value has one.
template <std::signed_integral T>
bool PutSigned(rp_store_info& info, T value) {
  using Unsigned = std::make_unsigned_t<T>;
  const auto magnitude =
      value < 0 ? Unsigned{0} - static_cast<Unsigned>(value) : static_cast<Unsigned>(value);
  if (!PutBit(info, value < 0)) return false;
  if constexpr (sizeof(T) == 8) {
    return PutVarint<uint64_t>(info, magnitude);
  } else {
    return PutVarint<uint32_t>(info, magnitude);
  }
}

template <std::unsigned_integral T>
bool PutBig(rp_store_info& info, T bits) {
  uint8_t bytes[sizeof(T)];
  StoreBig(bytes, bits);
  return Put(info, bytes);
}

bool IsNull(const rp_store_info& info, rp_bit_index rn) {
  UT_ASSERT(info.nulls != nullptr);
  return (info.nulls[rn / 8] & (1U << (rn % 8))) != 0;
}

// The null bit, then the value unless it is NULL.
template <typename Write>
bool Nullable(rp_store_info& info, rp_bit_index rn, Write write) {
  const bool is_null = IsNull(info, rn);
  if (!PutBit(info, is_null)) return false;
  return is_null || write();
}

}  // namespace

void RPStoreInit(rp_store_info& info, rp_flags flags, MutableByteView dest, const uint8_t* nulls,
                 rp_length bit_bytes) {
  info = rp_store_info{.nulls = nulls,
                       .len = bit_bytes,
                       .flags = flags,
                       .obf = kRPObfuscateStart,
                       .bit_limit = std::min<uint32_t>(bit_bytes * 8U, kMaxBitIndex)};
  if (dest.data() == nullptr) return;
  if (dest.size() < bit_bytes) {
    info.failed = true;
    return;
  }
  // Every bit that no column sets must be 0 on the wire, whichever bits the writers skip.
  std::memset(dest.data(), 0, bit_bytes);
  info.bits = dest.data();
  info.output = dest.data() + bit_bytes;
  info.end = dest.data() + dest.size();
}

bool RPStoreUINT32(rp_store_info& info, uint32_t value) { return PutVarint(info, value); }
bool RPStoreUINT64(rp_store_info& info, uint64_t value) { return PutVarint(info, value); }

bool RPStoreBytes(rp_store_info& info, ByteView bytes, rp_flags flags) {
  uint8_t* const start = info.output;
  if (!Put(info, bytes)) return false;
  if ((flags & kRPScramble) != 0 && start != nullptr) RPObfuscate(info.obf, {start, bytes.size()});
  return true;
}

bool RPStoreSLong(rp_store_info& info, int32_t value) { return PutSigned(info, value); }
bool RPStoreSLongNulls(rp_store_info& info, int32_t value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return PutSigned(info, value); });
}

bool RPStoreSBig(rp_store_info& info, int64_t value) { return PutSigned(info, value); }
bool RPStoreSBigNulls(rp_store_info& info, int64_t value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return PutSigned(info, value); });
}

bool RPStoreLong(rp_store_info& info, uint32_t value) { return PutVarint(info, value); }
bool RPStoreLongNulls(rp_store_info& info, uint32_t value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return PutVarint(info, value); });
}

bool RPStoreBig(rp_store_info& info, uint64_t value) { return PutVarint(info, value); }
bool RPStoreBigNulls(rp_store_info& info, uint64_t value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return PutVarint(info, value); });
}

bool RPStoreBit(rp_store_info& info, uint8_t value) { return PutBit(info, value != 0); }
bool RPStoreBitNulls(rp_store_info& info, uint8_t value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return PutBit(info, value != 0); });
}

bool RPStoreReal(rp_store_info& info, float value) {
  return PutBig(info, std::bit_cast<uint32_t>(value));
}
bool RPStoreRealNulls(rp_store_info& info, float value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return RPStoreReal(info, value); });
}

bool RPStoreDouble(rp_store_info& info, double value) {
  return PutBig(info, std::bit_cast<uint64_t>(value));
}
bool RPStoreDoubleNulls(rp_store_info& info, double value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return RPStoreDouble(info, value); });
}

bool RPStoreNumeric(rp_store_info& info, ByteView number) {
  if (number.size() < 2 || number.size() < size_t{2} + number[0]) return Fail(info);
  return Put(info, number.first(size_t{2} + number[0]));
}
bool RPStoreNumericNulls(rp_store_info& info, ByteView number, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return RPStoreNumeric(info, number); });
}

bool RPStoreDate(rp_store_info& info, const rp_dbt_datetime& value) {
  return PutVarint(info, value.date);
}
bool RPStoreDateNulls(rp_store_info& info, const rp_dbt_datetime& value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return RPStoreDate(info, value); });
}

// The seconds come first on the wire.
bool RPStoreDatetime(rp_store_info& info, const rp_dbt_datetime& value) {
  return PutVarint(info, value.seconds) && PutVarint(info, value.date);
}
bool RPStoreDatetimeNulls(rp_store_info& info, const rp_dbt_datetime& value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return RPStoreDatetime(info, value); });
}

bool RPStoreDateTimeOffset(rp_store_info& info, const rp_dbt_datetimeoffset& value) {
  return PutSigned<int32_t>(info, value.offset) && PutVarint(info, value.seconds) &&
         PutVarint(info, value.date);
}
bool RPStoreDateTimeOffsetNulls(rp_store_info& info, const rp_dbt_datetimeoffset& value,
                                rp_bit_index rn) {
  return Nullable(info, rn, [&] { return RPStoreDateTimeOffset(info, value); });
}

// A value longer than any reader takes would only fail the row at the other end.
bool RPStoreBinary2(rp_store_info& info, ByteView value) {
  if (value.size() > MAX_RP_ORV_STRING) return Fail(info);
  return PutVarint(info, static_cast<uint32_t>(value.size())) &&
         RPStoreBytes(info, value, info.flags);
}
bool RPStoreBinaryNulls2(rp_store_info& info, ByteView value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return RPStoreBinary2(info, value); });
}

bool RPStoreBinary(rp_store_info& info, const rp_dbt_binary& value) {
  if (value.len > kRPMaxBinary) return Fail(info);
  return RPStoreBinary2(info, {value.data, value.len});
}
bool RPStoreBinaryNulls(rp_store_info& info, const rp_dbt_binary& value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return RPStoreBinary(info, value); });
}

bool RPStoreUUID_orv(rp_store_info& info, std::span<const uint8_t, kRPUuidLength> value) {
  return RPStoreBytes(info, value, info.flags);
}
bool RPStoreUUIDNulls_orv(rp_store_info& info, std::span<const uint8_t, kRPUuidLength> value,
                          rp_bit_index rn) {
  return Nullable(info, rn, [&] { return RPStoreUUID_orv(info, value); });
}

bool RPStoreUUID(rp_store_info& info, const rp_dbt_binary& value) {
  if (value.len != kRPUuidLength) return Fail(info);
  return RPStoreUUID_orv(info, std::span<const uint8_t, kRPUuidLength>(value.data, kRPUuidLength));
}
bool RPStoreUUIDNulls(rp_store_info& info, const rp_dbt_binary& value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return RPStoreUUID(info, value); });
}

bool RPStoreBlobIDNulls(rp_store_info& info, rp_bit_index rn) {
  return PutBit(info, IsNull(info, rn));
}

}  // namespace admintool
