#include "dbserver/server/requests/host_values.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "dbserver/values/moments.h"
#include "dbserver/values/text_rules.h"
#include "locale/charset/info/charset_info.h"
#include "locale/decimal/conversions.h"

namespace dbserver {
namespace {

using dbwire::Content;
using dbwire::HostType;
using dbwire::HostTypeOf;
using dbwire::Layout;
using dbwire::ValueState;

// The described length of a date or a time, whose text depends on the connection's formats.
constexpr uint32_t kMomentTextLength = 64;
constexpr int kLastYear = 9999;
// A fetched value that is not NULL begins with its state and its length.
constexpr size_t kValueHead = sizeof(ValueState) + sizeof(uint32_t);

Status BadInput(std::string_view what) {
  return Fail(Code::kConversion, "A host variable does not hold a valid ", what, '.');
}

// A record without a year is a time of day. `value` is set in place, as it is for each timestamp
// of an array insert; it stays as it was if the record is not valid.
Status MomentFrom(admintool::ByteView bytes, Value& value) {
  namespace chrono = std::chrono;
  SQLDATETIME host{};
  if (bytes.size() == sizeof host) std::memcpy(&host, bytes.data(), sizeof host);
  const auto time = chrono::hours(host.hour) + chrono::minutes(host.minute) +
                    chrono::seconds(host.second) + chrono::microseconds(host.microsecond);
  const chrono::hh_mm_ss clock(time);
  if (time >= chrono::days(1) || clock.minutes().count() != host.minute ||
      clock.seconds().count() != host.second || host.microsecond >= kMicrosPerSecond) {
    return BadInput("time");
  }
  if (host.year == 0) {
    value.SetInteger(time.count(), Domain::kTime);
    return {};
  }

  const auto date = chrono::year(std::min<int>(host.year, kLastYear)) /
                    chrono::month(host.month + 1U) / chrono::day(host.day);
  if (host.year > kLastYear || !date.ok()) return BadInput("date");
  const auto days =
      chrono::sys_days(date) - chrono::sys_days(chrono::year(1) / chrono::January / 1);
  value.SetInteger((days + time).count(), Domain::kTimestamp);
  return {};
}

// Packed decimal holds two digits a byte and its sign in the last half-byte; under an even
// precision the first half-byte is a pad, which still counts as a digit. The text is what
// DecimalText makes of the digits: no leading zeros, exactly `scale` places, and no sign on zero.
// It is written straight from the bytes, two digits at a time: this runs for every decimal of an
// array insert, and an exact number has no room for a 127th place.
Status DecimalFrom(ByteReader& in, Value& value) {
  constexpr int kPlus = 0xC;
  constexpr int kMinus = 0xD;
  constexpr int kUnsigned = 0xF;
  constexpr unsigned kLastDigit = 9;
  const auto length = in.Read<uint16_t>();
  const unsigned precision = SQL_DECIMAL_PRECISION(length);
  const unsigned scale = SQL_DECIMAL_SCALE(length);
  const admintool::ByteView packed = in.ReadBytes(SQL_DECIMAL_SIZE(precision));
  if (precision > kMaxPrecision || scale > precision) return BadInput("decimal");
  if (packed.size() < SQL_DECIMAL_SIZE(precision)) return BadInput("decimal");

  const int sign = packed.back() & 0xF;
  if (sign != kPlus && sign != kMinus && sign != kUnsigned) return BadInput("decimal");
  // The digits as characters, and the sign's half-byte behind them; only what is written is read.
  std::array<char, 2 * (kMaxPrecision / 2 + 1)> digits;
  const size_t count = 2 * packed.size() - 1;
  char* at = digits.data();
  for (size_t i = 0; i < packed.size(); ++i) {
    const unsigned high = packed[i] >> 4;
    const unsigned low = packed[i] & 0xFU;
    if (high > kLastDigit || (low > kLastDigit && i + 1 < packed.size())) {
      return BadInput("decimal");
    }
    *at++ = static_cast<char>('0' + high);
    *at++ = static_cast<char>('0' + low);
  }
  const char* const first = digits.data();
  const char* const point = first + (count - scale);
  const char* const end = first + count;
  const char* lead = first;
  while (lead != point && *lead == '0') ++lead;
  const bool zero =
      lead == point && std::all_of(point, end, [](char digit) { return digit == '0'; });

  std::array<char, sizeof digits + 2> text;
  char* out = text.data();
  if (sign == kMinus && !zero) *out++ = '-';
  if (lead == point) *out++ = '0';
  out = std::copy(lead, point, out);
  if (scale != 0) {
    *out++ = '.';
    out = std::copy(point, end, out);
  }
  value.SetBytes(std::string_view(text.data(), out), Domain::kNumeric);
  return {};
}

// An integer of any width, the commonest input of all, is read without a call of its own. False
// for any other type, of which nothing is read.
inline bool ReadInteger(ByteReader& in, uint16_t type, Value& value) {
  const auto integer = [&](auto number, Domain domain) {
    value.SetInteger(static_cast<int64_t>(number), domain);
    return true;
  };
  switch (type) {
    case DT_BIT:
      return integer(in.Read<uint8_t>() != 0, Domain::kBit);
    case DT_TINYINT:
      return integer(in.Read<uint8_t>(), Domain::kTinyInt);
    case DT_SMALLINT:
      return integer(in.Read<int16_t>(), Domain::kSmallInt);
    case DT_UNSSMALLINT:
      return integer(in.Read<uint16_t>(), Domain::kUnsignedSmallInt);
    case DT_INT:
      return integer(in.Read<int32_t>(), Domain::kInteger);
    case DT_UNSINT:
      return integer(in.Read<uint32_t>(), Domain::kUnsignedInt);
    case DT_BIGINT:
      return integer(in.Read<int64_t>(), Domain::kBigInt);
    case DT_UNSBIGINT:
      return integer(in.Read<uint64_t>(), Domain::kUnsignedBigInt);
    default:
      return false;
  }
}

Result<Value> RealFrom(double number, Domain domain) {
  if (!std::isfinite(number)) return BadInput("number");
  return Value::Real(number, domain);
}

uint16_t DescribedType(const Type& type) {
  switch (type.domain) {
    case Domain::kBit:
      return DT_BIT;
    case Domain::kTinyInt:
      return DT_TINYINT;
    case Domain::kSmallInt:
      return DT_SMALLINT;
    case Domain::kUnsignedSmallInt:
      return DT_UNSSMALLINT;
    case Domain::kInteger:
      return DT_INT;
    case Domain::kUnsignedInt:
      return DT_UNSINT;
    case Domain::kBigInt:
      return DT_BIGINT;
    case Domain::kUnsignedBigInt:
      return DT_UNSBIGINT;
    case Domain::kFloat:
      return DT_FLOAT;
    case Domain::kDouble:
      return DT_DOUBLE;
    case Domain::kNumeric:
    case Domain::kDecimal:
      return DT_DECIMAL;
    case Domain::kDate:
      return DT_DATE;
    case Domain::kTime:
      return DT_TIME;
    case Domain::kTimestamp:
      return DT_TIMESTAMP;
    case Domain::kUnknown:
      return DT_LONGVARCHAR;
    default:
      break;
  }
  if (type.family() == Family::kBinary || type.family() == Family::kUuid) {
    return type.is_long() ? DT_LONGBINARY : DT_BINARY;
  }
  if (type.family() == Family::kNationalText) return type.is_long() ? DT_LONGNVARCHAR : DT_NVARCHAR;
  return type.is_long() ? DT_LONGVARCHAR : DT_VARCHAR;
}

uint32_t DescribedLength(const Type& type, ConnectionCharsets& charsets) {
  const Family family = type.family();
  if (family == Family::kUnknown) return kMaxShortWidth;
  if (family == Family::kDecimal) return SQL_DECIMAL_LENGTH(type.width, type.scale);
  if (IsMoment(family)) return kMomentTextLength;
  if (const HostType host = HostTypeOf(DescribedType(type)); host.layout == Layout::kFixed) {
    return host.size;
  }
  uint64_t length = type.width;
  const bool national = family == Family::kNationalText;
  if (national || (family == Family::kText &&
                   (type.char_semantics || !charsets.ToClient(false, false).is_identity()))) {
    length *= charsets.Of(national)->max_char_size();
  }
  return std::min<uint64_t>(length, kMaxShortWidth);
}

// The most that PutPlain writes for a value: the head, a number or the bytes that the target takes,
// and a cut's length.
size_t PlainRoom(const ValueView& value, Target target) {
  const size_t kept = std::min(value.bytes().size(), size_t{target.room});
  return kValueHead + std::max(sizeof(uint64_t), kept) + sizeof(uint32_t);
}

// Makes room for a row's first `count` values as PutPlain writes them at the most, and writes the
// count ahead of them. Gives where the first value goes. Inline, since every fetched row needs it.
[[gnu::always_inline]] inline char* StartRow(WireBytes& out, std::span<const ValueView> row,
                                             std::span<const HostValues::TargetForm> forms,
                                             size_t count) {
  size_t room = sizeof(uint16_t);
  for (size_t i = 0; i < count; ++i) room += PlainRoom(row[i], forms[i].target);
  char* const at = out.Room(room);
  admintool::StoreLittle(at, static_cast<uint16_t>(count));
  return at + sizeof(uint16_t);
}

// `length` is that of the whole value, of which `bytes` may be a head that holds what `room` takes.
char* PutHostBytes(char* at, std::string_view bytes, uint64_t length, size_t room, bool& cut) {
  const bool is_cut = length > room;
  const size_t kept = is_cut ? room : bytes.size();
  *at = static_cast<char>(is_cut ? ValueState::kCut : ValueState::kWhole);
  admintool::StoreLittle(at + 1, static_cast<uint32_t>(kept));
  at += kValueHead;
  if (kept != 0) std::memcpy(at, bytes.data(), kept);  // an empty value may have no bytes at all
  at += kept;
  cut |= is_cut;
  if (!is_cut) return at;
  admintool::StoreLittle(at, static_cast<uint32_t>(length));
  return at + sizeof(uint32_t);
}

struct IntegerRange {
  uint8_t size = 0;
  int64_t least = 0;
  int64_t most = -1;
};

template <typename T>
constexpr IntegerRange RangeOf() {
  return {sizeof(T), std::max<int64_t>(std::numeric_limits<T>::min(), INT64_MIN),
          static_cast<int64_t>(std::min<uint64_t>(std::numeric_limits<T>::max(), INT64_MAX))};
}

// The integers that a variable of the type takes as they are, the commonest values of all. None for
// a bit, which takes any number as 0 or 1, or for a type that is not an integer.
IntegerRange PlainIntegers(uint16_t type) {
  switch (type) {
    case DT_TINYINT:
      return RangeOf<uint8_t>();
    case DT_SMALLINT:
      return RangeOf<int16_t>();
    case DT_UNSSMALLINT:
      return RangeOf<uint16_t>();
    case DT_INT:
      return RangeOf<int32_t>();
    case DT_UNSINT:
      return RangeOf<uint32_t>();
    case DT_BIGINT:
      return RangeOf<int64_t>();
    case DT_UNSBIGINT:
      return RangeOf<uint64_t>();
    default:
      return {};
  }
}

}  // namespace

std::vector<Target> ReadTargets(ByteReader& in) {
  std::vector<Target> targets(dbwire::ReadCount(in));
  for (Target& target : targets) {
    target = {in.Read<uint16_t>(), in.Read<uint32_t>()};
    if (HostTypeOf(target.type).layout == Layout::kInvalid) in.Fail();
  }
  return targets;
}

void WireBytes::Grow(size_t room) { bytes_.resize(std::max(2 * bytes_.size(), size_ + room)); }

bool AppendHostBytes(WireBytes& out, std::string_view bytes, size_t room) {
  bool cut = false;
  char* const at = out.Room(kValueHead + std::min(room, bytes.size()) + sizeof(uint32_t));
  out.Advance(PutHostBytes(at, bytes, bytes.size(), room, cut));
  return cut;
}

// As PutHostBytes, but straight into the answer, since a piece of a long value may be large.
bool WriteHostBytes(ByteWriter& out, std::string_view bytes, uint64_t length, size_t room) {
  const bool is_cut = length > room;
  const std::string_view kept = bytes.substr(0, is_cut ? room : bytes.size());
  out.Write(static_cast<uint8_t>(is_cut ? ValueState::kCut : ValueState::kWhole));
  out.Write(static_cast<uint32_t>(kept.size()));
  out.WriteText(kept);
  if (is_cut) out.Write(static_cast<uint32_t>(length));
  return is_cut;
}

std::optional<std::string> BinaryRowHead(size_t length, std::span<const Target> targets) {
  if (targets.empty() || HostTypeOf(targets.front().type).content == Content::kOther ||
      length > targets.front().room) {
    return std::nullopt;
  }
  std::string head(sizeof(uint16_t) + kValueHead, '\0');
  admintool::StoreLittle(head.data(), uint16_t{1});
  head[sizeof(uint16_t)] = static_cast<char>(ValueState::kWhole);
  admintool::StoreLittle(head.data() + sizeof(uint16_t) + 1, static_cast<uint32_t>(length));
  return head;
}

// A request with fewer values than the last one, such as the COMMIT between two array inserts, puts
// the last one's aside rather than free them, so that the next such insert finds the buffers of its
// texts where they were instead of allocating each anew. What is put aside is small.
void HostValues::Resize(Row& values, size_t count) {
  constexpr size_t kMostKeptBytes = size_t{1} << 20;
  if (count < values.size() && spare_.empty()) {
    size_t bytes = 0;
    for (const Value& value : values) bytes += value.bytes().capacity();
    if (bytes <= kMostKeptBytes) spare_.swap(values);
  } else if (count > values.size() && spare_.size() >= count) {
    values.swap(spare_);
    spare_.clear();
  }
  values.resize(count);
}

Status HostValues::ReadInputs(ByteReader& in, Row& values, std::span<const Column> columns) {
  const uint32_t count = dbwire::ReadCount(in);
  if (count > INT16_MAX) in.Fail();
  Resize(values, in.ok() ? count : 0);
  for (size_t i = 0; i < values.size(); ++i) {
    const auto type = in.Read<uint16_t>();
    if (ReadInteger(in, type, values[i])) continue;
    const bool is_binary =
        !columns.empty() && columns[i % columns.size()].type.family() == Family::kBinary;
    TRY(ReadInput(in, type, values[i], is_binary));
  }
  return {};
}

Status HostValues::ReadInput(ByteReader& in, uint16_t type, Value& value, bool is_binary) {
  const auto take = [&](Result<Value> result) -> Status {
    value = TRY(std::move(result));
    return {};
  };
  switch (type) {
    case DT_FLOAT:
      return take(RealFrom(std::bit_cast<float>(in.Read<uint32_t>()), Domain::kFloat));
    case DT_DOUBLE:
      return take(RealFrom(std::bit_cast<double>(in.Read<uint64_t>()), Domain::kDouble));
    case DT_DECIMAL:
      return DecimalFrom(in, value);
    case DT_TIMESTAMP_STRUCT:
      return MomentFrom(in.ReadBytes(sizeof(SQLDATETIME)), value);
    case DT_VARIABLE:
      return take(connection_.session().Variable(connection_.FromClient(dbwire::ReadText(in))));
    default:
      break;
  }
  HostType host = HostTypeOf(type);
  if (is_binary) host.content = Content::kBinary;
  if ((type & DT_NULLS_ALLOWED) != 0) {
    value.SetNull(Domain::kUnknown);
  } else if (host.layout == Layout::kInvalid) {
    in.Fail();
  } else {
    ReadString(dbwire::ReadText(in), host, value);
  }
  return {};
}

// Text that the database's character set cannot hold goes as NCHAR, in case it is bound for such a
// column.
void HostValues::ReadString(std::string_view bytes, HostType host, Value& value) {
  if (host.content == Content::kBinary) return value.SetBytes(bytes, Domain::kLongBinary);
  const bool national = host.content == Content::kNationalText;
  if (!national) {
    Recoder& recode = connection_.charsets().FromClient(false, false);
    value.SetBytes(recode(bytes), Domain::kLongVarchar);
    if (!recode.was_lossy()) return;
  }
  value.SetBytes(connection_.charsets().FromClient(national, true)(bytes), Domain::kLongNVarchar);
}

// This runs for every value of every fetched row, so it has no result to check.
inline char* HostValues::PutPlain(char* at, const ValueView& value, const TargetForm& form,
                                  bool& cut) {
  if (value.is_null()) {
    *at = static_cast<char>(ValueState::kNull);
    return at + 1;
  }
  if (form.content == Content::kOther) {
    const int64_t number = value.integer();
    if (value.family() != Family::kInteger || number < form.least || number > form.most) {
      return nullptr;
    }
    // The number's lowest bytes are the variable's; PlainRoom gave room for all eight.
    *at = static_cast<char>(ValueState::kWhole);
    admintool::StoreLittle(at + 1, static_cast<uint32_t>(form.integer_size));
    admintool::StoreLittle(at + kValueHead, number);
    return at + kValueHead + form.integer_size;
  }
  const std::optional<std::string_view> bytes = PlainBytes(value, form);
  return bytes ? PutHostBytes(at, *bytes, value.length(), form.target.room, cut) : nullptr;
}

std::optional<std::string_view> HostValues::PlainBytes(const ValueView& value,
                                                       Target target) const {
  return PlainBytes(value, FormOf(target));
}

std::optional<std::string_view> HostValues::PlainBytes(const ValueView& value,
                                                       const TargetForm& form) {
  const Family family = value.family();
  if (family == Family::kBinary) return value.bytes();
  if (form.content == Content::kBinary || !IsText(family)) return std::nullopt;
  const bool plain = family == Family::kNationalText ? form.plain_national : form.plain_text;
  return plain ? std::optional(value.bytes()) : std::nullopt;
}

HostValues::TargetForm HostValues::FormOf(Target target) const {
  const Content content = HostTypeOf(target.type).content;
  const bool national = content == Content::kNationalText;
  ConnectionCharsets& charsets = connection_.charsets();
  const IntegerRange integers = PlainIntegers(target.type);
  return {target,
          content,
          charsets.ToClient(national, false).is_identity(),
          charsets.ToClient(national, true).is_identity(),
          integers.size,
          integers.least,
          integers.most};
}

void HostValues::FormsOf(std::span<const Target> targets, std::vector<TargetForm>& forms) const {
  forms.resize(targets.size());
  std::ranges::transform(targets, forms.begin(), [this](Target target) { return FormOf(target); });
}

Result<bool> HostValues::AppendRow(WireBytes& out, std::span<const ValueView> row,
                                   std::span<const TargetForm> forms) {
  const size_t count = std::min({row.size(), forms.size(), size_t{INT16_MAX}});
  bool cut = false;
  char* at = StartRow(out, row, forms, count);
  for (size_t i = 0; i < count; ++i) {
    // A value that needs a conversion takes room of its own, and the rest is made anew.
    if (char* const next = PutPlain(at, row[i], forms[i], cut); next != nullptr) {
      at = next;
      continue;
    }
    out.Advance(at);
    cut |= TRY(AppendValue(out, row[i], forms[i].target));
    size_t room = 0;
    for (size_t j = i + 1; j < count; ++j) room += PlainRoom(row[j], forms[j].target);
    at = out.Room(room);
  }
  out.Advance(at);
  return cut;
}

bool HostValues::AppendPlainRow(WireBytes& out, std::span<const ValueView> row,
                                std::span<const TargetForm> forms, bool& cut) {
  const size_t count = std::min({row.size(), forms.size(), size_t{INT16_MAX}});
  char* at = StartRow(out, row, forms, count);
  bool row_cut = false;
  for (size_t i = 0; i < count; ++i) {
    at = PutPlain(at, row[i], forms[i], row_cut);
    if (at == nullptr) return false;
  }
  out.Advance(at);
  cut = row_cut;
  return true;
}

Result<bool> HostValues::WriteRow(ByteWriter& out, std::span<const Value> row,
                                  std::span<const Target> targets) {
  const std::vector<ValueView> views(row.begin(), row.end());
  row_bytes_.Truncate(0);
  FormsOf(targets, forms_);
  const bool cut = TRY(AppendRow(row_bytes_, views, forms_));
  out.WriteText(row_bytes_.view());
  return cut;
}

Result<bool> HostValues::AppendValue(WireBytes& out, ValueView value, Target target) {
  const Content content = HostTypeOf(target.type).content;
  if (content != Content::kOther) {
    return AppendHostBytes(out, TRY(StringBytes(value, content)), target.room);
  }
  AppendHostBytes(out, TRY(HostBytes(Owned(value), target)), SIZE_MAX);
  return false;
}

const Value& HostValues::Owned(ValueView value) {
  value.CopyTo(owned_);
  return owned_;
}

Result<const Value*> HostValues::Converted(const Value& value, Domain domain) {
  if (value.domain() == domain) return &value;
  converted_ = TRY(connection_.session().Convert(value, domain));
  return &converted_;
}

template <typename T>
std::string_view HostValues::BytesOf(const T& object) {
  scratch_.resize(sizeof object);
  std::memcpy(scratch_.data(), &object, sizeof object);
  return scratch_;
}

template <typename T>
Result<std::string_view> HostValues::IntegerBytes(const Value& value, Domain domain) {
  const bool fits = value.family() == Family::kInteger && std::in_range<T>(value.integer()) &&
                    domain != Domain::kBit;
  return BytesOf(static_cast<T>((fits ? &value : TRY(Converted(value, domain)))->integer()));
}

Result<std::string_view> HostValues::HostBytes(const Value& value, Target target) {
  switch (target.type) {
    case DT_BIT:
      return IntegerBytes<uint8_t>(value, Domain::kBit);
    case DT_TINYINT:
      return IntegerBytes<uint8_t>(value, Domain::kTinyInt);
    case DT_SMALLINT:
      return IntegerBytes<int16_t>(value, Domain::kSmallInt);
    case DT_UNSSMALLINT:
      return IntegerBytes<uint16_t>(value, Domain::kUnsignedSmallInt);
    case DT_INT:
      return IntegerBytes<int32_t>(value, Domain::kInteger);
    case DT_UNSINT:
      return IntegerBytes<uint32_t>(value, Domain::kUnsignedInt);
    case DT_BIGINT:
      return IntegerBytes<int64_t>(value, Domain::kBigInt);
    case DT_UNSBIGINT:
      return IntegerBytes<uint64_t>(value, Domain::kUnsignedBigInt);
    case DT_FLOAT:
      return BytesOf(static_cast<float>(TRY(Converted(value, Domain::kFloat))->real()));
    case DT_DOUBLE:
      return BytesOf(TRY(Converted(value, Domain::kDouble))->real());
    case DT_DECIMAL:
      return PackedBytes(value, target.room);
    case DT_TIMESTAMP_STRUCT: {
      const Value* moment =
          IsMoment(value.family()) ? &value : TRY(Converted(value, Domain::kTimestamp));
      return BytesOf(std::bit_cast<SQLDATETIME>(ToDateTime(WallClock(*moment))));
    }
    case DT_VARIABLE:  // only the indicator is wanted here
      return std::string_view();
    default:
      return StringBytes(value, HostTypeOf(target.type).content);
  }
}

Result<std::string_view> HostValues::StringBytes(ValueView value, Content content) {
  const Family family = value.family();
  if (family == Family::kBinary) return value.bytes();
  if (content == Content::kBinary) {
    return TRY(Converted(Owned(value), Domain::kLongBinary))->bytes();
  }
  const std::string_view text =
      IsText(family) ? value.bytes() : TRY(Converted(Owned(value), Domain::kLongVarchar))->bytes();
  return connection_.charsets().ToClient(content == Content::kNationalText,
                                         family == Family::kNationalText)(text);
}

Result<std::string_view> HostValues::PackedBytes(const Value& value, uint32_t length) {
  const unsigned precision = SQL_DECIMAL_PRECISION(length);
  const unsigned scale = SQL_DECIMAL_SCALE(length);
  const Value* decimal =
      value.family() == Family::kDecimal ? &value : TRY(Converted(value, Domain::kNumeric));
  const auto number = scale <= precision && precision <= kMaxPrecision
                          ? admintool::stonum(decimal->bytes(), precision, scale, kMaxPrecision + 1)
                          : std::nullopt;
  scratch_.resize(SQL_DECIMAL_SIZE(precision));
  const admintool::MutableByteView packed(reinterpret_cast<uint8_t*>(scratch_.data()),
                                          scratch_.size());
  if (number && admintool::numtopack(*number, packed, precision, scale)) return scratch_;
  return Fail(Code::kOutOfRange, "The value ", decimal->bytes(), " does not fit a decimal(",
              precision, ',', scale, ") variable.");
}

void HostValues::WriteDescription(ByteWriter& out, std::span<const Column> columns,
                                  bool user_types) {
  out.Write(static_cast<uint32_t>(columns.size()));
  for (const Column& column : columns) {
    out.Write<uint16_t>(DescribedType(column.type) | (column.nullable ? DT_NULLS_ALLOWED : 0));
    out.Write(DescribedLength(column.type, connection_.charsets()));
    dbwire::WriteText(out, user_types ? std::string(InfoOf(column.type.domain).name)
                                      : connection_.ToClient(column.name));
  }
}

}  // namespace dbserver
