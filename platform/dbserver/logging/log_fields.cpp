#include "dbserver/logging/log_fields.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <set>

#include "base/streams/bit_string.h"
#include "base/streams/memory_streams.h"
#include "dbserver/sql/tokenizer.h"
#include "dbserver/values/moments.h"
#include "dbserver/values/number_text.h"
#include "locale/decimal/conversions.h"
#include "locale/decimal/decimal.h"

namespace dbserver {
namespace {

using admintool::kNoSysNum;
namespace format = admintool::log_format;

constexpr uint32_t kMaxBytesPerCharacter = 4;
constexpr uint8_t kFirstNullBit = 0x80;

// Writes what FieldWriter does, into room that was made beforehand: a row is measured once, its
// string grows once, and each field is then stored without a call.
class FieldCursor {
 public:
  explicit FieldCursor(char* at) : at_(at) {}

  char* at() const { return at_; }

  template <std::integral T>
  void Number(std::type_identity_t<T> value) {
    std::memcpy(at_, &value, sizeof value);
    at_ += sizeof value;
  }
  void Raw(std::string_view bytes) {
    std::memcpy(at_, bytes.data(), bytes.size());
    at_ += bytes.size();
  }
  void String(std::string_view bytes) {
    PutStringLength(*this, bytes.size());
    Raw(bytes);
  }

 private:
  char* at_;
};

// The most that FieldCursor writes of a value that is not NULL, or nothing for a kind of value that
// only FieldWriter writes.
std::optional<size_t> MostBytesOf(const Value& value) {
  constexpr size_t kMostForANumber = sizeof(uint64_t);
  constexpr size_t kMostForAMoment = 2 * sizeof(uint32_t) + sizeof(int16_t);
  constexpr size_t kMostForALength = 1 + sizeof(uint32_t);
  switch (value.family()) {
    case Family::kInteger:
    case Family::kUnsignedBig:
    case Family::kReal:
      return kMostForANumber;
    case Family::kDecimal:
      return sizeof(admintool::ap);
    case Family::kTimestamp:
    case Family::kTime:
    case Family::kZoned:
      return kMostForAMoment;
    case Family::kBits:
      return std::nullopt;
    default:
      return kMostForALength + value.bytes().size();
  }
}

template <typename Out>
void WriteInteger(Out& out, const Value& value) {
  switch (value.domain()) {
    case Domain::kBit:
    case Domain::kTinyInt:
      return out.template Number<uint8_t>(value.integer());
    case Domain::kSmallInt:
    case Domain::kUnsignedSmallInt:
      return out.template Number<uint16_t>(value.integer());
    case Domain::kInteger:
    case Domain::kUnsignedInt:
      return out.template Number<uint32_t>(value.integer());
    default:
      return out.template Number<uint64_t>(value.integer());
  }
}

// A moment with a zone is logged as UTC, which is also how a value holds it.
template <typename Out>
void WriteMoment(Out& out, const Value& value) {
  const admintool::a_timestamp moment = ToTimestamp(value.integer());
  out.template Number<uint32_t>(admintool::jdate_to_db(moment.date));
  if (value.domain() != Domain::kDate) out.template Number<uint32_t>(moment.seconds);
  if (value.family() == Family::kZoned) out.template Number<int16_t>(value.zone());
}

// The log's form of a decimal (docs/decimal.md) made straight from its plain text, "-12.50" say:
// every decimal of every logged row comes this way. It is what s_to_num gives of the same text.
// Text of another shape, or so long that a digit could fall below the smallest exponent or above
// the largest, takes s_to_num itself.
template <typename Out>
void WriteDecimal(Out& out, std::string_view text) {
  constexpr size_t kMostPlaces = 100;  // on either side of the point
  constexpr uint8_t kPositive = 0x80;
  const std::string_view whole_text = text;
  const bool negative = text.starts_with('-');
  text.remove_prefix(negative);
  const size_t point = std::min(text.find('.'), text.size());
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = text.substr(std::min(point + 1, text.size()));
  if ((whole.empty() && fraction.empty()) || whole.size() > kMostPlaces ||
      fraction.size() > kMostPlaces || (point < text.size() && fraction.empty())) {
    return out.Raw(admintool::AsText(admintool::s_to_num(whole_text, kWorkingPrecision).bytes()));
  }

  // The digits with a zero before an odd count of whole ones and behind an odd count of places, so
  // that each two of them, from the first, make one base-100 digit.
  std::array<char, 2 * kMostPlaces + 2> digits;
  char* end = digits.data();
  if (whole.size() % 2 != 0) *end++ = '0';
  end = std::copy(whole.begin(), whole.end(), end);
  end = std::copy(fraction.begin(), fraction.end(), end);
  if (fraction.size() % 2 != 0) *end++ = '0';
  for (const char* at = digits.data(); at != end; ++at) {
    if (static_cast<unsigned>(*at - '0') > 9) {
      return out.Raw(admintool::AsText(admintool::s_to_num(whole_text, kWorkingPrecision).bytes()));
    }
  }
  const size_t pairs = (end - digits.data()) / 2;
  const auto pair = [&](size_t i) {
    return static_cast<uint8_t>((digits[2 * i] - '0') * 10 + (digits[2 * i + 1] - '0'));
  };

  std::array<char, 2 + kMostPlaces + 1> bytes;
  size_t top = 0;  // the first that is not zero, from the most significant
  while (top < pairs && pair(top) == 0) ++top;
  if (top == pairs) {  // zero, whatever its sign
    bytes[0] = 0;
    bytes[1] = static_cast<char>(kPositive | 1);
    return out.Raw(std::string_view(bytes.data(), 2));
  }
  size_t bottom = pairs;  // behind the last that is not zero
  while (pair(bottom - 1) == 0) --bottom;
  const int exponent = admintool::ap::kUnitsExponent - static_cast<int>((fraction.size() + 1) / 2) +
                       static_cast<int>(pairs - bottom);
  bytes[0] = static_cast<char>(bottom - top);
  bytes[1] = static_cast<char>((negative ? 0 : kPositive) | exponent);
  char* digit = bytes.data() + 2;
  for (size_t i = bottom; i-- > top;) *digit++ = static_cast<char>(pair(i));
  out.Raw(std::string_view(bytes.data(), digit));
}

template <typename Out>
void WriteBits(Out& out, std::string_view digits) {
  constexpr size_t kWordBits = 32;
  std::string serialized;
  admintool::StringOStream stream(serialized);
  admintool::OutputBitString bits(stream, digits.size());
  for (size_t first = 0; first < digits.size(); first += kWordBits) {
    uint32_t word = 0;
    for (size_t i = first; i < first + kWordBits; ++i) {
      word = word << 1 | (i < digits.size() && digits[i] == '1');
    }
    bits.WriteUInt32(word);
  }
  bits.Flush();
  out.String(serialized);
}

uint32_t MaxBytes(const Type& type) {
  if (type.is_long()) return format::kUnlimitedLength;
  if (type.family() == Family::kUuid) return format::kUuidLength;
  if (type.family() == Family::kBits) {
    return admintool::bitstring_max_serialization_length(type.width);
  }
  return type.counts_characters() ? type.width * kMaxBytesPerCharacter : type.width;
}

void WriteColumn(FieldWriter& out, const ColumnDef& column) {
  const Type& type = column.type;
  WriteName(out, column.name);
  out.Number<uint16_t>(static_cast<uint16_t>(type.domain));
  out.Number<uint32_t>(MaxBytes(type));
  out.Number<uint32_t>(type.width);
  out.Number<uint16_t>(type.family() == Family::kDecimal ? type.scale : type.counts_characters());
  out.Number<uint8_t>(column.nullable);
}

template <typename Positions>
void WriteCountedPositions(FieldWriter& out, const Positions& positions) {
  out.Number<uint32_t>(positions.size());
  for (const size_t position : positions) out.Number<uint32_t>(position);
}

template <typename Out>
void WritePresence(Out& out, const TableDef& table, const Row& row) {
  uint8_t present = 0;
  uint8_t bit = kFirstNullBit;
  for (size_t i = 0; i < row.size(); ++i) {
    if (!table.columns[i].nullable) continue;
    if (!row[i].is_null()) present |= bit;
    bit = std::rotr(bit, 1);
    if (bit == kFirstNullBit) out.template Number<uint8_t>(std::exchange(present, 0));
  }
  if (bit != kFirstNullBit) out.template Number<uint8_t>(present);
}

template <typename Out>
void WriteAnyValue(Out& out, const Value& value) {
  switch (value.family()) {
    case Family::kInteger:
    case Family::kUnsignedBig:
      return WriteInteger(out, value);
    case Family::kDecimal:
      return WriteDecimal(out, value.bytes());
    case Family::kReal:
      if (value.domain() == Domain::kFloat) {
        return out.template Number<uint32_t>(
            std::bit_cast<uint32_t>(static_cast<float>(value.real())));
      }
      return out.template Number<uint64_t>(std::bit_cast<uint64_t>(value.real()));
    case Family::kTimestamp:
    case Family::kTime:
    case Family::kZoned:
      return WriteMoment(out, value);
    case Family::kBits:
      return WriteBits(out, value.bytes());
    default:
      return out.String(value.bytes());
  }
}

template <typename Out>
void WriteValues(Out& out, std::span<const Value> values) {
  for (const Value& value : values) {
    if (!value.is_null()) WriteAnyValue(out, value);
  }
}

}  // namespace

void WriteName(FieldWriter& out, std::string_view name) {
  out.Identifier(name, NameNeedsQuotes(name));
}

void WriteValue(FieldWriter& out, const Value& value) { WriteAnyValue(out, value); }

void WriteDefinition(FieldWriter& out, const TableDef& table, const Publishing& publishing) {
  WriteName(out, table.owner);
  WriteName(out, table.name);
  out.Number<uint32_t>(table.columns.size());
  for (const ColumnDef& column : table.columns) WriteColumn(out, column);

  const IndexDef* key = table.primary_key();
  WriteCountedPositions(out, key != nullptr ? table.PositionsOf(*key) : std::vector<size_t>());

  for (const Article& article : publishing.articles) {
    out.Number<uint32_t>(article.publication);
    out.OptionalString(article.where);
    out.OptionalString(article.subscribe_by);
    for (const size_t position : article.columns) out.Number<uint32_t>(position);
    out.Number<uint32_t>(kNoSysNum);
  }
  out.Number<uint32_t>(kNoSysNum);

  const std::vector<size_t>& synchronized = publishing.synchronized_columns;
  WriteCountedPositions(out, std::set(synchronized.begin(), synchronized.end()));
}

void WritePlacement(FieldWriter& out, const Article& article, const Placement& placement) {
  using enum admintool::PartitionCode;
  const admintool::PartitionCode code = placement.code;
  out.Number<uint8_t>(code);
  if (!article.subscribe_by || code == kPartitionNone) return;
  if (code == kPartitionLeaves || code == kPartitionChanges) out.String(placement.old_value);
  if (code != kPartitionLeaves) out.String(placement.value);
}

void WriteRow(FieldWriter& out, const TableDef& table, const Row& row) {
  WritePresence(out, table, row);
  WriteValues(out, row);
}

void AppendRow(std::string& out, const TableDef& table, const Row& row) {
  size_t most = (row.size() + 7) / 8;  // the presence bits, if every column may be NULL
  for (const Value& value : row) {
    if (value.is_null()) continue;
    const std::optional<size_t> bytes = MostBytesOf(value);
    if (!bytes) {
      FieldWriter fields(out);
      return WriteRow(fields, table, row);
    }
    most += *bytes;
  }
  const size_t start = out.size();
  out.resize(start + most);
  FieldCursor cursor(out.data() + start);
  WritePresence(cursor, table, row);
  WriteValues(cursor, row);
  out.resize(cursor.at() - out.data());
}

void WriteRowUpTo(FieldWriter& out, const TableDef& table, const Row& row, size_t position,
                  size_t size) {
  WritePresence(out, table, row);
  WriteValues(out, std::span(row).first(position));
  out.StringLength(size);
}

void WriteRowAfter(FieldWriter& out, const Row& row, size_t position) {
  WriteValues(out, std::span(row).subspan(position + 1));
}

// SQLite allows no table so wide that it would need the 32-bit entries.
void WriteColumns(FieldWriter& out, std::span<const size_t> positions, const Row& row,
                  const Row& before) {
  using Entry = format::ChangedColumn<uint16_t>;
  for (const size_t position : positions) {
    const Value& value = row[position];
    out.Number<uint16_t>(position | (value != before[position] ? Entry::kNotEqual : 0) |
                         (value.is_null() ? Entry::kIsNull : 0) |
                         (position == positions.back() ? Entry::kIsLast : 0));
    if (!value.is_null()) WriteValue(out, value);
  }
}

}  // namespace dbserver
