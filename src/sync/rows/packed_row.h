// Packed rows: the compact byte form of one table row, in which synchronization moves table data
// both ways and the upload keeps rows in its stores. docs/packed-rows.md has the format.
//
// A row is its bit area (null, sign and bit values) followed by the column values, back to back.
// It carries no length, no column count and no table identity: the caller knows the columns,
// calls one writer or reader per column in the agreed order, and frames the row.
//
// Writers (RPStore...) append to a row through an `rp_store_info`; a first pass without a
// destination only counts, so that the caller can size the row exactly. Readers (RPRetrieve...)
// take values off a row through an `rp_retrieve_info`. Every writer and reader returns false when
// it fails, and a failure is for good: the state stays failed and every later call fails at once,
// so a caller may run a whole row and ask `ok()` once. A reader fails on a value that is cut off by
// the end of the input, that does not fit its destination, or that is damaged (a varint beyond its
// width, a number with a NULL marker); it never writes past the destination's room. A writer fails
// when the destination or the bit area has no room. Nothing here allocates or reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "locale/decimal/decimal.h"
#include "storage/log_records.h"

namespace admintool {

using a_defined_domain = a_domain;
using rp_byte = uint8_t;
using rp_length = uint16_t;
using rp_bit_index = uint16_t;
using rp_flags = uint16_t;
using rp_row_length = uint32_t;

// The short character domains, whose width may count characters rather than bytes.
constexpr bool IsCharacterDomain(uint16_t domain) {
  switch (domain) {
    case DOMAIN_STRING:
    case DOMAIN_FIXCHAR:
    case DOMAIN_VARCHAR:
    case DOMAIN_NSTRING:
    case DOMAIN_NFIXCHAR:
    case DOMAIN_NVARCHAR:
      return true;
    default:
      return false;
  }
}

// The short domains that a column declares with a width: characters, binary and bit strings.
constexpr bool IsSizedDomain(uint16_t domain) {
  return IsCharacterDomain(domain) || domain == DOMAIN_BINARY || domain == DOMAIN_VARBINARY ||
         domain == DOMAIN_VARBITSTRING;
}

// Bit 0 of `flags`: string, binary and UUID bytes are scrambled.
inline constexpr rp_flags kRPScramble = 1;

// A string or binary value longer than this is corrupt input.
inline constexpr uint32_t MAX_RP_ORV_STRING = 0x1FFFC;
inline constexpr size_t kRPUuidLength = 16;
inline constexpr size_t kRPMaxBinary = 32'767;

// A date and time: `date` is day number × 1440 + minute of the day (for a time, the minute of
// the day alone), `seconds` the microseconds within that minute.
struct rp_dbt_datetime {
  uint32_t date = 0;
  uint32_t seconds = 0;
};

// The instant in UTC, and the zone's offset in minutes east of it.
struct rp_dbt_datetimeoffset {
  uint32_t date = 0;
  uint32_t seconds = 0;
  int16_t offset = 0;
};

// The client library's binary host value: a length and that many bytes.
struct rp_dbt_binary {
  rp_length len = 0;
  uint8_t data[kRPMaxBinary];
};

// The running state of the row scrambler.
struct rp_obf_info {
  uint8_t curr = 0;
  uint8_t inc = 0;
};

struct rp_store_info {
  bool ok() const { return !failed; }

  uint8_t* output = nullptr;       // the next value byte; null when only counting
  uint8_t* bits = nullptr;         // the bit area; null when only counting
  const uint8_t* nulls = nullptr;  // the caller's null bitmap: bit rn set for a NULL value
  rp_bit_index bit_count = 0;      // bits of the bit area used so far
  rp_row_length len = 0;           // the row so far, bit area included; also when counting
  rp_flags flags = 0;
  rp_byte obf = 0;
  uint16_t* blob_offset_array = nullptr;  // for the caller; the codec leaves it alone
  uint8_t* end = nullptr;                 // past the destination
  uint32_t bit_limit = 0;                 // the bits that the bit area holds
  bool failed = false;
};

struct rp_retrieve_info {
  bool ok() const { return !failed; }

  const uint8_t* input = nullptr;  // the next value byte
  const uint8_t* bits = nullptr;   // the bit area
  uint8_t* nulls = nullptr;        // the caller's null bitmap, which nullable readers fill; or null
  rp_bit_index bit_count = 0;      // bits taken so far
  rp_flags flags = 0;
  rp_byte obf = 0;
  const uint8_t* end = nullptr;  // past the last value byte that may be read
  uint32_t bit_limit = 0;
  bool failed = false;
};

// ---- The bit area ----

// Whether a column can have the domain. Check a domain from outside with it: the other functions
// take a domain that is none for a programming error.
bool RPIsColumnDomain(a_defined_domain domain);

// The bits that one column reserves; the table's bit area has (sum + 7) / 8 bytes.
rp_bit_index RPBitsForDomain(a_defined_domain domain, bool nullable);

// Whether the domain's values travel after the row rather than in it.
constexpr bool RPIsLongDomain(a_defined_domain domain) {
  switch (domain) {
    case DOMAIN_LONGVARCHAR:
    case DOMAIN_LONGBINARY:
    case DOMAIN_ST_GEOMETRY:
    case DOMAIN_LONGBITSTRING:
    case DOMAIN_XML:
    case DOMAIN_LONGNVARCHAR:
      return true;
    default:
      return false;
  }
}

// ---- Writers ----

// Starts a row in `dest`, or a count when `dest` has no data (`{}`). The whole bit area is zeroed;
// `nulls` is the caller's null bitmap that the nullable writers read (may be null without them).
void RPStoreInit(rp_store_info& info, rp_flags flags, MutableByteView dest, const uint8_t* nulls,
                 rp_length bit_bytes);

bool RPStoreUINT32(rp_store_info& info, uint32_t value);
bool RPStoreUINT64(rp_store_info& info, uint64_t value);
// Scrambled when `flags` has kRPScramble; the string and UUID writers pass the row's flags.
bool RPStoreBytes(rp_store_info& info, ByteView bytes, rp_flags flags);

// Each nullable form writes the null bit from bit `rn` of the null bitmap, then the value unless
// that is NULL. `rn` is the column's index in the bitmap: byte rn / 8, mask 1 << (rn % 8).
bool RPStoreSLong(rp_store_info& info, int32_t value);
bool RPStoreSLongNulls(rp_store_info& info, int32_t value, rp_bit_index rn);
bool RPStoreSBig(rp_store_info& info, int64_t value);
bool RPStoreSBigNulls(rp_store_info& info, int64_t value, rp_bit_index rn);
bool RPStoreLong(rp_store_info& info, uint32_t value);
bool RPStoreLongNulls(rp_store_info& info, uint32_t value, rp_bit_index rn);
bool RPStoreBig(rp_store_info& info, uint64_t value);
bool RPStoreBigNulls(rp_store_info& info, uint64_t value, rp_bit_index rn);
bool RPStoreBit(rp_store_info& info, uint8_t value);  // any non-zero byte is true
bool RPStoreBitNulls(rp_store_info& info, uint8_t value, rp_bit_index rn);
bool RPStoreReal(rp_store_info& info, float value);
bool RPStoreRealNulls(rp_store_info& info, float value, rp_bit_index rn);
bool RPStoreDouble(rp_store_info& info, double value);
bool RPStoreDoubleNulls(rp_store_info& info, double value, rp_bit_index rn);
// The number's own bytes (docs/decimal.md): the first says how many follow the second.
bool RPStoreNumeric(rp_store_info& info, ByteView number);
bool RPStoreNumericNulls(rp_store_info& info, ByteView number, rp_bit_index rn);
inline bool RPStoreNumeric(rp_store_info& info, const ap& number) {
  return RPStoreNumeric(info, number.bytes());
}
// The date alone; its seconds are not stored.
bool RPStoreDate(rp_store_info& info, const rp_dbt_datetime& value);
bool RPStoreDateNulls(rp_store_info& info, const rp_dbt_datetime& value, rp_bit_index rn);
bool RPStoreDatetime(rp_store_info& info, const rp_dbt_datetime& value);
bool RPStoreDatetimeNulls(rp_store_info& info, const rp_dbt_datetime& value, rp_bit_index rn);
bool RPStoreDateTimeOffset(rp_store_info& info, const rp_dbt_datetimeoffset& value);
bool RPStoreDateTimeOffsetNulls(rp_store_info& info, const rp_dbt_datetimeoffset& value,
                                rp_bit_index rn);
// Strings, binaries and bit strings (as a text of the characters 0 and 1).
bool RPStoreBinary2(rp_store_info& info, ByteView value);
bool RPStoreBinaryNulls2(rp_store_info& info, ByteView value, rp_bit_index rn);
bool RPStoreBinary(rp_store_info& info, const rp_dbt_binary& value);
bool RPStoreBinaryNulls(rp_store_info& info, const rp_dbt_binary& value, rp_bit_index rn);
bool RPStoreUUID_orv(rp_store_info& info, std::span<const uint8_t, kRPUuidLength> value);
bool RPStoreUUIDNulls_orv(rp_store_info& info, std::span<const uint8_t, kRPUuidLength> value,
                          rp_bit_index rn);
// A binary value of 16 bytes.
bool RPStoreUUID(rp_store_info& info, const rp_dbt_binary& value);
bool RPStoreUUIDNulls(rp_store_info& info, const rp_dbt_binary& value, rp_bit_index rn);
// The null bit of a nullable long column; a long value itself never enters the row.
bool RPStoreBlobIDNulls(rp_store_info& info, rp_bit_index rn);

// ---- Readers ----

// Starts reading the row that begins at `src` and ends at the latest with it. `nulls`, if not
// null, is the null bitmap that the nullable readers fill; its first byte is cleared.
void RPRetrieveInit(rp_retrieve_info& info, rp_flags flags, uint8_t* nulls, ByteView src,
                    rp_length bit_bytes);
// Moves a reader in mid-row: the rest of the values now start `values`, and the bit area has
// moved to `bits`. For a caller that relocates or refills its buffer.
void RPRetrieveReinit(rp_retrieve_info& info, ByteView values, const uint8_t* bits);

bool RPRetrieveUINT32(rp_retrieve_info& info, uint32_t& value);
bool RPRetrieveUINT64(rp_retrieve_info& info, uint64_t& value);
bool RPRetrieveBytes(rp_retrieve_info& info, MutableByteView output, rp_flags flags);

// The next bit of the bit area, for a caller that reads null bits itself and then calls a plain
// reader.
bool RPRetrieveNullBit(rp_retrieve_info& info, bool& is_null);

// Each nullable form reads the null bit into bit `rn` of the null bitmap (when there is one) and
// the value when it is not NULL; a NULL leaves the value as it was.
bool RPRetrieveSShort(rp_retrieve_info& info, int16_t& value);
bool RPRetrieveSShortNulls(rp_retrieve_info& info, int16_t& value, rp_bit_index rn);
bool RPRetrieveSLong(rp_retrieve_info& info, int32_t& value);
bool RPRetrieveSLongNulls(rp_retrieve_info& info, int32_t& value, rp_bit_index rn);
bool RPRetrieveSBig(rp_retrieve_info& info, int64_t& value);
bool RPRetrieveSBigNulls(rp_retrieve_info& info, int64_t& value, rp_bit_index rn);
bool RPRetrieveTiny(rp_retrieve_info& info, uint8_t& value);
bool RPRetrieveTinyNulls(rp_retrieve_info& info, uint8_t& value, rp_bit_index rn);
bool RPRetrieveShort(rp_retrieve_info& info, uint16_t& value);
bool RPRetrieveShortNulls(rp_retrieve_info& info, uint16_t& value, rp_bit_index rn);
bool RPRetrieveLong(rp_retrieve_info& info, uint32_t& value);
bool RPRetrieveLongNulls(rp_retrieve_info& info, uint32_t& value, rp_bit_index rn);
bool RPRetrieveBig(rp_retrieve_info& info, uint64_t& value);
bool RPRetrieveBigNulls(rp_retrieve_info& info, uint64_t& value, rp_bit_index rn);
bool RPRetrieveBit(rp_retrieve_info& info, uint8_t& value);
bool RPRetrieveBitNulls(rp_retrieve_info& info, uint8_t& value, rp_bit_index rn);
bool RPRetrieveReal(rp_retrieve_info& info, float& value);
bool RPRetrieveRealNulls(rp_retrieve_info& info, float& value, rp_bit_index rn);
bool RPRetrieveDouble(rp_retrieve_info& info, double& value);
bool RPRetrieveDoubleNulls(rp_retrieve_info& info, double& value, rp_bit_index rn);
// A number with a NULL marker, or a digit above 99, is corrupt.
bool RPRetrieveNumeric(rp_retrieve_info& info, ap& value);
bool RPRetrieveNumericNulls(rp_retrieve_info& info, ap& value, rp_bit_index rn);
// The seconds are set to 0.
bool RPRetrieveDate(rp_retrieve_info& info, rp_dbt_datetime& value);
bool RPRetrieveDateNulls(rp_retrieve_info& info, rp_dbt_datetime& value, rp_bit_index rn);
bool RPRetrieveDatetime(rp_retrieve_info& info, rp_dbt_datetime& value);
bool RPRetrieveDatetimeNulls(rp_retrieve_info& info, rp_dbt_datetime& value, rp_bit_index rn);
bool RPRetrieveDateTimeOffset(rp_retrieve_info& info, rp_dbt_datetimeoffset& value);
bool RPRetrieveDateTimeOffsetNulls(rp_retrieve_info& info, rp_dbt_datetimeoffset& value,
                                   rp_bit_index rn);
// Copies the value into `room` and its length into `len`; a value longer than the room fails.
bool RPRetrieveBinary(rp_retrieve_info& info, MutableByteView room, size_t& len);
bool RPRetrieveBinaryNulls(rp_retrieve_info& info, MutableByteView room, size_t& len,
                           rp_bit_index rn);
// 16 bytes into `room`, and 16 into `len`.
bool RPRetrieveUUID(rp_retrieve_info& info, MutableByteView room, size_t& len);
bool RPRetrieveUUIDNulls(rp_retrieve_info& info, MutableByteView room, size_t& len,
                         rp_bit_index rn);
bool RPRetrieveBlobIDNulls(rp_retrieve_info& info, rp_bit_index rn);

// ---- The scrambler ----

// Scrambles or unscrambles bytes in place with the row's running state.
void RPObfuscate(rp_byte& state, MutableByteView bytes);
void RPUnobfuscate(rp_byte& state, MutableByteView bytes);
inline constexpr rp_byte kRPObfuscateStart = 0xA7;

// The same with an explicit state; the all-zero state leaves bytes as they are.
void RPInitObfuscateBlock(rp_obf_info& info, bool obfuscate);
void RPObfuscateBlock(rp_obf_info& info, MutableByteView bytes);
void RPObfuscateBlockCpy(rp_obf_info& info, MutableByteView to, ByteView from);

}  // namespace admintool
