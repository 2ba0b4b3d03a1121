// A packed row as a line of words, one a column, for the driver, the fuzzer and the tests:
//   null                    a NULL value
//   -5, 300                 integers, and 0 or 1 for a bit
//   3f800000                the bits of a REAL (8 hexadecimal digits) or DOUBLE (16)
//   -12.5                   a NUMERIC or DECIMAL
//   D, D:S, O:D:S           a date, a date and time, a zoned one: date word, seconds, offset
//   x4142                   string, binary, bit-string text and UUID bytes in hexadecimal
//   ~                       a value that does not travel in the row (long and other domains)
// A table is "domain[?]" per column, joined by commas, where "?" marks a nullable column.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "locale/decimal/conversions.h"
#include "sync/rows/packed_row.h"

namespace admintool::row_text {

// One column of a table. `nullable` counts in the size of the bit area (BitBytes) and picks
// between the plain and the `Nulls` call in StoreWord and RetrieveWord. The column's position in
// the vector is its null bit index, so a table must list its columns in the same order for packing
// and unpacking.
struct Column {
  a_defined_domain domain = DOMAIN_ANY;
  bool nullable = false;
};

// Cuts at each separator and drops empty words, so "a  b" split at a space gives "a" and "b", and
// an empty text gives no words. The words are views into `text` and must not outlive it.
inline std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    const size_t end = std::min(text.find(separator), text.size());
    if (end != 0) words.push_back(text.substr(0, end));
    // After the last word there is no separator to skip; the min keeps the prefix within the text,
    // and the loop then ends.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return words;
}

// "4?,7" gives two columns, domains 4 and 7, the first nullable, provided both are column domains.
// One bad entry refuses the whole table, while an empty text gives a table without columns.
inline std::optional<std::vector<Column>> ParseTable(std::string_view text) {
  std::vector<Column> columns;
  for (std::string_view word : Split(text, ',')) {
    Column column;
    column.nullable = word.ends_with('?');
    if (column.nullable) word.remove_suffix(1);
    unsigned domain = 0;
    const auto [end, error] = std::from_chars(word.begin(), word.end(), domain);
    // The number must fill the whole word, which refuses "4x" and a lone "?". The range is checked
    // before the cast so that only values below LAST_DOMAIN become an enumerator.
    if (error != std::errc{} || end != word.end() || domain >= LAST_DOMAIN) return std::nullopt;
    column.domain = static_cast<a_defined_domain>(domain);
    if (!RPIsColumnDomain(column.domain)) return std::nullopt;
    columns.push_back(column);
  }
  return columns;
}

// Adds up the bits that the columns take and rounds up to whole bytes: 0 bits need 0 bytes, 8 need
// 1 and 9 need 2. PackRow and, by default, UnpackRow both size the bit area with this, so the two
// agree on where it ends.
inline rp_length BitBytes(const std::vector<Column>& columns) {
  unsigned bits = 0;
  for (const Column& column : columns) bits += RPBitsForDomain(column.domain, column.nullable);
  return static_cast<rp_length>((bits + 7) / 8);
}

// How a value is spelled as a word. Several domains share a form; where the width matters,
// StoreWord and RetrieveWord look at the domain again.
enum class Form {
  kSigned,
  kUnsigned,
  kBit,
  kReal,
  kDouble,
  kNumber,
  kDate,
  kDatetime,
  kZoned,
  kBytes,
  kUuid,
  kLong,
  kNothing
};

inline Form FormOf(a_defined_domain domain) {
  switch (domain) {
    case DOMAIN_S_SHORT:
    case DOMAIN_S_LONG:
    case DOMAIN_S_BIG:
      return Form::kSigned;
    case DOMAIN_TINY:
    case DOMAIN_SHORT:
    case DOMAIN_LONG:
    case DOMAIN_BIG:
      return Form::kUnsigned;
    case DOMAIN_BIT:
      return Form::kBit;
    case DOMAIN_REAL:
      return Form::kReal;
    case DOMAIN_DOUBLE:
      return Form::kDouble;
    case DOMAIN_NUMERIC:
    case DOMAIN_DECIMAL:
      return Form::kNumber;
    case DOMAIN_DATE:
      return Form::kDate;
    case DOMAIN_TIMESTAMP:
    case DOMAIN_TIME:
      return Form::kDatetime;
    case DOMAIN_TIMESTAMP_ZONE:
      return Form::kZoned;
    case DOMAIN_STRING:
    case DOMAIN_FIXCHAR:
    case DOMAIN_VARCHAR:
    case DOMAIN_BINARY:
    case DOMAIN_VARBINARY:
    case DOMAIN_VARBITSTRING:
    case DOMAIN_NSTRING:
    case DOMAIN_NFIXCHAR:
    case DOMAIN_NVARCHAR:
      return Form::kBytes;
    case DOMAIN_UUID:
      return Form::kUuid;
    default:
      // A domain with no case above is either long, where a nullable column still has a null bit
      // in the row, or kNothing, for which neither a value nor a null bit is written or read.
      return RPIsLongDomain(domain) ? Form::kLong : Form::kNothing;
  }
}

// Succeeds only when the whole word is a number that fits T: for uint8_t, "255" passes, while
// "256", "-1", "7x" and the empty word give nothing. In base 16 the word has no "0x" in front.
template <typename T>
std::optional<T> Number(std::string_view word, int base = 10) {
  T value{};
  const auto [end, error] = std::from_chars(word.begin(), word.end(), value, base);
  if (error != std::errc{} || end != word.end()) return std::nullopt;
  return value;
}

inline std::optional<std::vector<uint8_t>> Hex(std::string_view word) {
  // The "x" and two digits a byte make an odd length, so an even one means a digit is missing. A
  // bare "x" passes and gives zero bytes, which keeps an empty value distinct from a NULL.
  if (!word.starts_with('x') || word.size() % 2 == 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  for (size_t i = 1; i < word.size(); i += 2) {
    const auto byte = Number<uint8_t>(word.substr(i, 2), 16);
    if (!byte) return std::nullopt;
    bytes.push_back(*byte);
  }
  return bytes;
}

// Writes one non-NULL value, or a NULL through the null bitmap with bit `rn` set.
inline bool StoreWord(rp_store_info& info, const Column& column, std::string_view word,
                      rp_bit_index rn) {
  const bool n = column.nullable;
  std::vector<std::string_view> parts = Split(word, ':');
  const Form form = FormOf(column.domain);
  // In a column that is not nullable, "null" gets no special treatment and goes on to the parsing
  // below, where an integer column, for example, refuses it.
  if (word == "null" && n) {
    // Any value will do: the writer looks at the null bit first.
    switch (form) {
      case Form::kNothing:
        return true;
      case Form::kLong:
        return RPStoreBlobIDNulls(info, rn);
      default:
        return RPStoreLongNulls(info, 0, rn);
    }
  }
  switch (form) {
    case Form::kSigned: {
      const auto value = Number<int64_t>(word);
      if (!value) return false;
      // The 64-bit domain has its own writer and the other signed domains share the 32-bit one,
      // whereas RetrieveWord has a reader for each width.
      if (column.domain == DOMAIN_S_BIG)
        return n ? RPStoreSBigNulls(info, *value, rn) : RPStoreSBig(info, *value);
      const auto narrow = static_cast<int32_t>(*value);
      return n ? RPStoreSLongNulls(info, narrow, rn) : RPStoreSLong(info, narrow);
    }
    case Form::kUnsigned: {
      const auto value = Number<uint64_t>(word);
      if (!value) return false;
      if (column.domain == DOMAIN_BIG)
        return n ? RPStoreBigNulls(info, *value, rn) : RPStoreBig(info, *value);
      const auto narrow = static_cast<uint32_t>(*value);
      return n ? RPStoreLongNulls(info, narrow, rn) : RPStoreLong(info, narrow);
    }
    case Form::kBit: {
      const auto value = Number<uint8_t>(word);
      if (!value) return false;
      return n ? RPStoreBitNulls(info, *value, rn) : RPStoreBit(info, *value);
    }
    case Form::kReal: {
      const auto bits = Number<uint32_t>(word, 16);
      if (!bits) return false;
      // The word holds the bit pattern, not a decimal number, so 3f800000 becomes 1.0 and no
      // rounding comes between the text and the row.
      const auto value = std::bit_cast<float>(*bits);
      return n ? RPStoreRealNulls(info, value, rn) : RPStoreReal(info, value);
    }
    case Form::kDouble: {
      const auto bits = Number<uint64_t>(word, 16);
      if (!bits) return false;
      const auto value = std::bit_cast<double>(*bits);
      return n ? RPStoreDoubleNulls(info, value, rn) : RPStoreDouble(info, value);
    }
    case Form::kNumber: {
      size_t used = 0;
      const ap value = s_to_num(word, ap::kMaxDigits, &used);
      // s_to_num may stop early, so the count of characters it used must cover the whole word.
      if (used != word.size() || value.is_null()) return false;
      return n ? RPStoreNumericNulls(info, value.bytes(), rn) : RPStoreNumeric(info, value);
    }
    case Form::kDate: {
      const auto date = Number<uint32_t>(word);
      if (!date) return false;
      const rp_dbt_datetime value{.date = *date, .seconds = 0};
      return n ? RPStoreDateNulls(info, value, rn) : RPStoreDate(info, value);
    }
    case Form::kDatetime: {
      if (parts.size() != 2) return false;
      const auto date = Number<uint32_t>(parts[0]), seconds = Number<uint32_t>(parts[1]);
      if (!date || !seconds) return false;
      const rp_dbt_datetime value{.date = *date, .seconds = *seconds};
      return n ? RPStoreDatetimeNulls(info, value, rn) : RPStoreDatetime(info, value);
    }
    case Form::kZoned: {
      if (parts.size() != 3) return false;
      // The offset comes first in the word and may be negative: "-60:5:30" is offset -60, date 5
      // and seconds 30.
      const auto offset = Number<int16_t>(parts[0]);
      const auto date = Number<uint32_t>(parts[1]), seconds = Number<uint32_t>(parts[2]);
      if (!offset || !date || !seconds) return false;
      const rp_dbt_datetimeoffset value{.date = *date, .seconds = *seconds, .offset = *offset};
      return n ? RPStoreDateTimeOffsetNulls(info, value, rn) : RPStoreDateTimeOffset(info, value);
    }
    case Form::kBytes: {
      const auto bytes = Hex(word);
      if (!bytes) return false;
      return n ? RPStoreBinaryNulls2(info, *bytes, rn) : RPStoreBinary2(info, *bytes);
    }
    case Form::kUuid: {
      const auto bytes = Hex(word);
      // The length is checked before the fixed-size span below is built, since a span of static
      // extent over a vector of another length would be undefined behaviour.
      if (!bytes || bytes->size() != kRPUuidLength) return false;
      const std::span<const uint8_t, kRPUuidLength> uuid(bytes->data(), kRPUuidLength);
      return n ? RPStoreUUIDNulls_orv(info, uuid, rn) : RPStoreUUID_orv(info, uuid);
    }
    case Form::kLong:
      if (word != "~") return false;
      // A nullable long column still has to record in the row that it is not NULL; one that is not
      // nullable puts nothing there.
      return !n || RPStoreBlobIDNulls(info, rn);
    case Form::kNothing:
      return word == "~";
  }
  return false;
}

// The row, or nothing when a word does not suit its column or the writer fails.
inline std::optional<std::vector<uint8_t>> PackRow(const std::vector<Column>& columns,
                                                   const std::vector<std::string_view>& words,
                                                   rp_flags flags = 0) {
  if (words.size() != columns.size()) return std::nullopt;
  // The extra byte means that even a table without columns has a bitmap to point to.
  std::vector<uint8_t> nulls(columns.size() / 8 + 1);
  for (size_t i = 0; i < columns.size(); ++i) {
    // Bit i % 8 of byte i / 8, counted from the lowest: column 10 sets the bit of value 4 in byte
    // 1.
    if (words[i] == "null") nulls[i / 8] |= static_cast<uint8_t>(1U << (i % 8));
  }
  // One pass over all columns. It runs twice, so it must do the same work each time and depend
  // only on how `info` was set up.
  const auto run = [&](rp_store_info& info) {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (!StoreWord(info, columns[i], words[i], static_cast<rp_bit_index>(i))) return false;
    }
    return info.ok();
  };
  rp_store_info info;
  // The first pass has an empty output and serves to find the length, which then sizes the row for
  // the second pass. Flags, null bitmap and bit area must be the same in both, or the lengths
  // would differ.
  RPStoreInit(info, flags, {}, nulls.data(), BitBytes(columns));
  if (!run(info)) return std::nullopt;
  std::vector<uint8_t> row(info.len);
  RPStoreInit(info, flags, row, nulls.data(), BitBytes(columns));
  if (!run(info) || info.len != row.size()) return std::nullopt;
  return row;
}

// The reverse of Hex: bytes 41 42 give "x4142" and no bytes give "x".
inline std::string HexWord(ByteView bytes) {
  std::string word = "x";
  for (const uint8_t byte : bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    word += kDigits[byte >> 4];
    word += kDigits[byte & 15];
  }
  return word;
}

template <typename T>
std::string HexBits(T bits) {
  char text[2 * sizeof(T) + 1];
  const auto end = std::to_chars(text, text + sizeof text, bits, 16).ptr;
  // to_chars leaves out leading zeros, so they are put back to the full width: 32 bits of value 1
  // give one digit and get seven zeros in front.
  return std::string(2 * sizeof(T) - static_cast<size_t>(end - text), '0') + std::string(text, end);
}

// Reads one value; the word is "null" when the null bitmap says so.
inline bool RetrieveWord(rp_retrieve_info& info, const Column& column, rp_bit_index rn,
                         std::string& word) {
  const bool n = column.nullable;
  // Picks the reader by nullability. `value` is a generic reference, so each call below must pass
  // a variable of exactly the type its pair of readers fills.
  const auto read = [&](auto plain, auto nullable, auto& value) {
    return n ? nullable(info, value, rn) : plain(info, value);
  };
  bool ok = false;
  switch (FormOf(column.domain)) {
    case Form::kSigned: {
      int64_t value = 0;
      if (column.domain == DOMAIN_S_BIG) {
        ok = read(RPRetrieveSBig, RPRetrieveSBigNulls, value);
      } else if (column.domain == DOMAIN_S_LONG) {
        int32_t narrow = 0;
        ok = read(RPRetrieveSLong, RPRetrieveSLongNulls, narrow);
        value = narrow;
      } else {
        // Each width is read into a variable of its own size and then widened, which keeps the
        // sign: a 16-bit -5 prints as "-5".
        int16_t narrow = 0;
        ok = read(RPRetrieveSShort, RPRetrieveSShortNulls, narrow);
        value = narrow;
      }
      word = std::to_string(value);
      break;
    }
    case Form::kUnsigned: {
      uint64_t value = 0;
      if (column.domain == DOMAIN_BIG) {
        ok = read(RPRetrieveBig, RPRetrieveBigNulls, value);
      } else if (column.domain == DOMAIN_LONG) {
        uint32_t narrow = 0;
        ok = read(RPRetrieveLong, RPRetrieveLongNulls, narrow);
        value = narrow;
      } else if (column.domain == DOMAIN_SHORT) {
        uint16_t narrow = 0;
        ok = read(RPRetrieveShort, RPRetrieveShortNulls, narrow);
        value = narrow;
      } else {
        uint8_t narrow = 0;
        ok = read(RPRetrieveTiny, RPRetrieveTinyNulls, narrow);
        value = narrow;
      }
      word = std::to_string(value);
      break;
    }
    case Form::kBit: {
      uint8_t value = 0;
      ok = read(RPRetrieveBit, RPRetrieveBitNulls, value);
      word = std::to_string(value);
      break;
    }
    case Form::kReal: {
      float value = 0;
      ok = read(RPRetrieveReal, RPRetrieveRealNulls, value);
      word = HexBits(std::bit_cast<uint32_t>(value));
      break;
    }
    case Form::kDouble: {
      double value = 0;
      ok = read(RPRetrieveDouble, RPRetrieveDoubleNulls, value);
      word = HexBits(std::bit_cast<uint64_t>(value));
      break;
    }
    case Form::kNumber: {
      ap value;
      ok = read(RPRetrieveNumeric, RPRetrieveNumericNulls, value);
      word = NumToString(value);
      break;
    }
    case Form::kDate: {
      rp_dbt_datetime value;
      // The word for a date has no place for seconds, so a value that carries some is refused
      // rather than shortened.
      ok = read(RPRetrieveDate, RPRetrieveDateNulls, value) && value.seconds == 0;
      word = std::to_string(value.date);
      break;
    }
    case Form::kDatetime: {
      rp_dbt_datetime value;
      ok = read(RPRetrieveDatetime, RPRetrieveDatetimeNulls, value);
      word = std::to_string(value.date) + ":" + std::to_string(value.seconds);
      break;
    }
    case Form::kZoned: {
      rp_dbt_datetimeoffset value;
      ok = read(RPRetrieveDateTimeOffset, RPRetrieveDateTimeOffsetNulls, value);
      word = std::to_string(value.offset) + ":" + std::to_string(value.date) + ":" +
             std::to_string(value.seconds);
      break;
    }
    case Form::kBytes:
    case Form::kUuid: {
      std::vector<uint8_t> room(MAX_RP_ORV_STRING);
      size_t len = 0;
      const bool uuid = FormOf(column.domain) == Form::kUuid;
      ok = n ? (uuid ? RPRetrieveUUIDNulls : RPRetrieveBinaryNulls)(info, room, len, rn)
             : (uuid ? RPRetrieveUUID : RPRetrieveBinary)(info, room, len);
      // `room` has the largest size; only the first `len` bytes belong to the value.
      word = HexWord({room.data(), len});
      break;
    }
    case Form::kLong:
      ok = !n || RPRetrieveBlobIDNulls(info, rn);
      word = "~";
      break;
    case Form::kNothing:
      ok = true;
      word = "~";
      break;
  }
  return ok;
}

// The result of UnpackRow. The words are copies and do not depend on the input. A caller that
// expects exactly one row compares `used` with the input's size, as bytes left over are not an
// error here.
struct Unpacked {
  std::vector<std::string> words;
  size_t used = 0;  // bytes of the input that the row took
};

// The words of the row at the start of `input`, or nothing when a reader fails. The bit area is
// `bit_bytes` long, or as long as the columns need when that is 0.
inline std::optional<Unpacked> UnpackRow(const std::vector<Column>& columns, ByteView input,
                                         rp_flags flags = 0, rp_length bit_bytes = 0) {
  // All bits start set, so a nullable column counts as NULL unless its reader clears the bit.
  std::vector<uint8_t> nulls(columns.size() / 8 + 1, 0xFF);
  rp_retrieve_info info;
  RPRetrieveInit(info, flags, nulls.data(), input, bit_bytes != 0 ? bit_bytes : BitBytes(columns));
  Unpacked row;
  for (size_t i = 0; i < columns.size(); ++i) {
    std::string word;
    if (!RetrieveWord(info, columns[i], static_cast<rp_bit_index>(i), word)) return std::nullopt;
    const bool is_null = (nulls[i / 8] >> (i % 8) & 1) != 0;
    // A kNothing column calls no reader, so its bit keeps the starting value 1. Without this test
    // such a nullable column would come out as "null" instead of "~".
    const bool has_null_bit = columns[i].nullable && FormOf(columns[i].domain) != Form::kNothing;
    row.words.push_back(has_null_bit && is_null ? "null" : word);
  }
  if (!info.ok()) return std::nullopt;
  // The reader moves `info.input` forward as it goes, so its distance from the start is the length
  // of the row.
  row.used = static_cast<size_t>(info.input - input.data());
  return row;
}

}  // namespace admintool::row_text
