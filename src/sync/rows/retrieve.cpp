// The readers of packed rows. Each checks what it takes against the bytes left and against its
// destination before it writes there.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "sync/rows/packed_layout.h"
#include "sync/rows/packed_row.h"

namespace admintool {

namespace {

using packed_layout::kGroupBits;
using packed_layout::kMaxBitIndex;
using packed_layout::kMore;

bool Fail(rp_retrieve_info& info) {
  info.failed = true;
  return false;
}

size_t Left(const rp_retrieve_info& info) { return static_cast<size_t>(info.end - info.input); }

bool TakeBit(rp_retrieve_info& info, bool& bit) {
  if (info.failed) return false;
  if (info.bit_count >= info.bit_limit) return Fail(info);
  bit = (info.bits[info.bit_count / 8] & (1U << (info.bit_count % 8))) != 0;
  ++info.bit_count;
  return true;
}

// The last of the most bytes that a value of T takes holds only the bits that are left, so a
// value beyond the type's width is corrupt rather than cut.
template <std::unsigned_integral T>
bool TakeVarint(rp_retrieve_info& info, T& value) {
  constexpr unsigned kWidth = sizeof(T) * 8;
  constexpr unsigned kMostBytes = (kWidth + kGroupBits - 1) / kGroupBits;
  if (info.failed) return false;
  // Most values are below 128 and take one byte.
  if (Left(info) != 0 && (*info.input & kMore) == 0) {
    value = *info.input++;
    return true;
  }
  T result = 0;
  for (unsigned index = 0;; ++index) {
    if (Left(info) == 0) return Fail(info);
    const uint8_t byte = *info.input++;
    const unsigned shift = index * kGroupBits;
    if (index == kMostBytes - 1) {
      if ((byte >> (kWidth - shift)) != 0) return Fail(info);
      result |= static_cast<T>(byte) << shift;
      break;
    }
    result |= static_cast<T>(byte & (kMore - 1)) << shift;
    if ((byte & kMore) == 0) break;
  }
  value = result;
  return true;
}

// A value that the unsigned varint holds but T does not is corrupt.
template <std::unsigned_integral T>
bool TakeUnsigned(rp_retrieve_info& info, T& value) {
  using Wire = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
  Wire wire = 0;
  if (!TakeVarint(info, wire)) return false;
  if (wire > std::numeric_limits<T>::max()) return Fail(info);
  value = static_cast<T>(wire);
  return true;
}

// The sign bit and the magnitude, which may reach one beyond the largest positive value.
template <std::signed_integral T>
bool TakeSigned(rp_retrieve_info& info, T& value) {
  using Unsigned = std::make_unsigned_t<T>;
  bool negative = false;
  if (!TakeBit(info, negative)) return false;
  Unsigned magnitude = 0;
  if (!TakeUnsigned(info, magnitude)) return false;
  const auto most = static_cast<Unsigned>(std::numeric_limits<T>::max()) + (negative ? 1U : 0U);
  if (magnitude > most) return Fail(info);
  value = static_cast<T>(negative ? Unsigned{0} - magnitude : magnitude);
  return true;
}

template <std::unsigned_integral T>
bool TakeBig(rp_retrieve_info& info, T& bits) {
  if (info.failed) return false;
  if (Left(info) < sizeof(T)) return Fail(info);
  bits = LoadBig<T>(info.input);
  info.input += sizeof(T);
  return true;
}

bool TakeNullBit(rp_retrieve_info& info, rp_bit_index rn, bool& is_null) {
  if (!TakeBit(info, is_null)) return false;
  if (info.nulls != nullptr) {
    const auto mask = static_cast<uint8_t>(1U << (rn % 8));
    uint8_t& byte = info.nulls[rn / 8];
    byte = is_null ? byte | mask : byte & ~mask;
  }
  return true;
}

// The null bit, then the value unless it is NULL.
template <typename Read>
bool Nullable(rp_retrieve_info& info, rp_bit_index rn, Read read) {
  bool is_null = false;
  if (!TakeNullBit(info, rn, is_null)) return false;
  return is_null || read();
}

}  // namespace

void RPRetrieveInit(rp_retrieve_info& info, rp_flags flags, uint8_t* nulls, ByteView src,
                    rp_length bit_bytes) {
  info = rp_retrieve_info{.nulls = nulls,
                          .flags = flags,
                          .obf = kRPObfuscateStart,
                          .bit_limit = std::min<uint32_t>(bit_bytes * 8U, kMaxBitIndex)};
  if (nulls != nullptr) nulls[0] = 0;
  if (src.size() < bit_bytes) {
    info.failed = true;
    return;
  }
  info.bits = src.data();
  info.input = src.data() + bit_bytes;
  info.end = src.data() + src.size();
}

void RPRetrieveReinit(rp_retrieve_info& info, ByteView values, const uint8_t* bits) {
  info.input = values.data();
  info.end = values.data() + values.size();
  info.bits = bits;
}

bool RPRetrieveUINT32(rp_retrieve_info& info, uint32_t& value) { return TakeVarint(info, value); }
bool RPRetrieveUINT64(rp_retrieve_info& info, uint64_t& value) { return TakeVarint(info, value); }

bool RPRetrieveBytes(rp_retrieve_info& info, MutableByteView output, rp_flags flags) {
  if (info.failed) return false;
  if (Left(info) < output.size()) return Fail(info);
  if (!output.empty()) std::memcpy(output.data(), info.input, output.size());
  info.input += output.size();
  if ((flags & kRPScramble) != 0) RPUnobfuscate(info.obf, output);
  return true;
}

bool RPRetrieveNullBit(rp_retrieve_info& info, bool& is_null) { return TakeBit(info, is_null); }

bool RPRetrieveSShort(rp_retrieve_info& info, int16_t& value) { return TakeSigned(info, value); }
bool RPRetrieveSShortNulls(rp_retrieve_info& info, int16_t& value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return TakeSigned(info, value); });
}

bool RPRetrieveSLong(rp_retrieve_info& info, int32_t& value) { return TakeSigned(info, value); }
bool RPRetrieveSLongNulls(rp_retrieve_info& info, int32_t& value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return TakeSigned(info, value); });
}

bool RPRetrieveSBig(rp_retrieve_info& info, int64_t& value) { return TakeSigned(info, value); }
bool RPRetrieveSBigNulls(rp_retrieve_info& info, int64_t& value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return TakeSigned(info, value); });
}

bool RPRetrieveTiny(rp_retrieve_info& info, uint8_t& value) { return TakeUnsigned(info, value); }
bool RPRetrieveTinyNulls(rp_retrieve_info& info, uint8_t& value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return TakeUnsigned(info, value); });
}

bool RPRetrieveShort(rp_retrieve_info& info, uint16_t& value) { return TakeUnsigned(info, value); }
bool RPRetrieveShortNulls(rp_retrieve_info& info, uint16_t& value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return TakeUnsigned(info, value); });
}

bool RPRetrieveLong(rp_retrieve_info& info, uint32_t& value) { return TakeUnsigned(info, value); }
bool RPRetrieveLongNulls(rp_retrieve_info& info, uint32_t& value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return TakeUnsigned(info, value); });
}

bool RPRetrieveBig(rp_retrieve_info& info, uint64_t& value) { return TakeUnsigned(info, value); }
bool RPRetrieveBigNulls(rp_retrieve_info& info, uint64_t& value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return TakeUnsigned(info, value); });
}

bool RPRetrieveBit(rp_retrieve_info& info, uint8_t& value) {
  bool bit = false;
  if (!TakeBit(info, bit)) return false;
  value = bit ? 1 : 0;
  return true;
}
bool RPRetrieveBitNulls(rp_retrieve_info& info, uint8_t& value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return RPRetrieveBit(info, value); });
}

bool RPRetrieveReal(rp_retrieve_info& info, float& value) {
  uint32_t bits = 0;
  if (!TakeBig(info, bits)) return false;
  value = std::bit_cast<float>(bits);
  return true;
}
bool RPRetrieveRealNulls(rp_retrieve_info& info, float& value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return RPRetrieveReal(info, value); });
}

bool RPRetrieveDouble(rp_retrieve_info& info, double& value) {
  uint64_t bits = 0;
  if (!TakeBig(info, bits)) return false;
  value = std::bit_cast<double>(bits);
  return true;
}
bool RPRetrieveDoubleNulls(rp_retrieve_info& info, double& value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return RPRetrieveDouble(info, value); });
}

// NULL has its own bit; a NULL marker in the value bytes is damage.
bool RPRetrieveNumeric(rp_retrieve_info& info, ap& value) {
  if (info.failed) return false;
  ByteReader reader({info.input, Left(info)});
  const std::optional<ap> number = ReadNum(reader);
  if (!number || number->is_null()) return Fail(info);
  info.input += reader.position();
  value = *number;
  return true;
}
bool RPRetrieveNumericNulls(rp_retrieve_info& info, ap& value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return RPRetrieveNumeric(info, value); });
}

bool RPRetrieveDate(rp_retrieve_info& info, rp_dbt_datetime& value) {
  uint32_t date = 0;
  if (!TakeVarint(info, date)) return false;
  value = {.date = date, .seconds = 0};
  return true;
}
bool RPRetrieveDateNulls(rp_retrieve_info& info, rp_dbt_datetime& value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return RPRetrieveDate(info, value); });
}

bool RPRetrieveDatetime(rp_retrieve_info& info, rp_dbt_datetime& value) {
  rp_dbt_datetime read;
  if (!TakeVarint(info, read.seconds) || !TakeVarint(info, read.date)) return false;
  value = read;
  return true;
}
bool RPRetrieveDatetimeNulls(rp_retrieve_info& info, rp_dbt_datetime& value, rp_bit_index rn) {
  return Nullable(info, rn, [&] { return RPRetrieveDatetime(info, value); });
}

bool RPRetrieveDateTimeOffset(rp_retrieve_info& info, rp_dbt_datetimeoffset& value) {
  rp_dbt_datetimeoffset read;
  if (!TakeSigned(info, read.offset) || !TakeVarint(info, read.seconds) ||
      !TakeVarint(info, read.date)) {
    return false;
  }
  value = read;
  return true;
}
bool RPRetrieveDateTimeOffsetNulls(rp_retrieve_info& info, rp_dbt_datetimeoffset& value,
                                   rp_bit_index rn) {
  return Nullable(info, rn, [&] { return RPRetrieveDateTimeOffset(info, value); });
}

bool RPRetrieveBinary(rp_retrieve_info& info, MutableByteView room, size_t& len) {
  uint32_t length = 0;
  if (!TakeVarint(info, length)) return false;
  if (length > MAX_RP_ORV_STRING || length > room.size() || length > Left(info)) {
    return Fail(info);
  }
  if (!RPRetrieveBytes(info, room.first(length), info.flags)) return false;
  len = length;
  return true;
}
bool RPRetrieveBinaryNulls(rp_retrieve_info& info, MutableByteView room, size_t& len,
                           rp_bit_index rn) {
  return Nullable(info, rn, [&] { return RPRetrieveBinary(info, room, len); });
}

bool RPRetrieveUUID(rp_retrieve_info& info, MutableByteView room, size_t& len) {
  if (room.size() < kRPUuidLength) return Fail(info);
  if (!RPRetrieveBytes(info, room.first(kRPUuidLength), info.flags)) return false;
  len = kRPUuidLength;
  return true;
}
bool RPRetrieveUUIDNulls(rp_retrieve_info& info, MutableByteView room, size_t& len,
                         rp_bit_index rn) {
  return Nullable(info, rn, [&] { return RPRetrieveUUID(info, room, len); });
}

bool RPRetrieveBlobIDNulls(rp_retrieve_info& info, rp_bit_index rn) {
  bool is_null = false;
  return TakeNullBit(info, rn, is_null);
}

}  // namespace admintool
