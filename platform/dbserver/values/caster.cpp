#include "dbserver/values/caster.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "base/os/uuid.h"
#include "base/text/ascii.h"
#include "dbserver/values/moments.h"
#include "dbserver/values/number_text.h"
#include "dbserver/values/text_rules.h"
#include "locale/datetime/parse.h"
#include "locale/decimal/conversions.h"

namespace dbserver {
namespace {

constexpr size_t kMaxShown = 60;
constexpr double kFloatOverflow = 0x1.ffffffp127;  // the first double that rounds to no float
constexpr unsigned kHighBit = 0x80;
constexpr int kHexRadix = 16;

// `number` is signed, so an unsigned value of 2^63 or more must be dealt with before calling.
// Domains not listed, such as bigint, take every 64-bit number.
bool InRange(int64_t number, Domain domain) {
  const auto within = [number](int64_t low, int64_t high) {
    return number >= low && number <= high;
  };
  switch (domain) {
    case Domain::kTinyInt:
      return within(0, UINT8_MAX);
    case Domain::kSmallInt:
      return within(INT16_MIN, INT16_MAX);
    case Domain::kUnsignedSmallInt:
      return within(0, UINT16_MAX);
    case Domain::kInteger:
      return within(INT32_MIN, INT32_MAX);
    case Domain::kUnsignedInt:
      return within(0, UINT32_MAX);
    case Domain::kUnsignedBigInt:
      return number >= 0;
    default:
      return true;
  }
}

// The number without its fraction. Beyond 64 bits it is of some other family.
Result<Value> WholePart(const Value& number) {
  if (number.family() == Family::kInteger || number.family() == Family::kUnsignedBig) return number;
  if (number.family() == Family::kDecimal) {
    const DecimalDigits digits(number.bytes());
    // Writing the digits without a fraction and parsing them again lets the parser choose the
    // family by size.
    return ParseNumber(DecimalText(digits.negative, digits.whole, {}, 0));
  }
  const double real = number.real();
  // The range is tested before the cast, which is undefined for a double that does not fit. 2^63
  // itself is excluded, as the largest signed integer is one less.
  if (real >= -0x1p63 && real < 0x1p63) return Value::Integer(static_cast<int64_t>(real));
  // From 2^63 up to 2^64 only an unsigned integer will do. Larger numbers, negative ones below the
  // range and NaN come back as reals, which `ToNumber` refuses.
  return real > 0 && real < 0x1p64 ? Value::Unsigned(static_cast<uint64_t>(real)) : number;
}

double AsDouble(const Value& number) {
  if (number.family() == Family::kReal) return number.real();
  if (number.family() == Family::kInteger) return static_cast<double>(number.integer());
  // Decimals and unsigned big integers go through their text, which `from_chars` rounds to the
  // nearest double.
  const std::string text = NumberToText(number);
  double real = 0;
  std::from_chars(text.data(), text.data() + text.size(), real);
  return real;
}

Result<Value> AsDecimal(const Value& number) {
  // Other numbers already have exact digits. A real has no scale of its own, so one is worked out
  // below from its exact form.
  if (number.family() != Family::kReal) return Value::Bytes(NumberToText(number), Domain::kNumeric);
  const admintool::ap exact = ToExact(number);
  unsigned scale = 0;
  admintool::precscale(exact, &scale);
  return FromExact(exact, std::min(scale, kMaxPrecision));
}

// Takes a string of the characters 0 and 1, first character in the highest bit. "101" becomes the
// byte A0; 10 characters need 2 bytes, and the unused low bits stay 0.
std::string PackBits(std::string_view bits) {
  std::string bytes((bits.size() + CHAR_BIT - 1) / CHAR_BIT, '\0');
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] == '1') bytes[i / CHAR_BIT] |= static_cast<char>(kHighBit >> i % CHAR_BIT);
  }
  return bytes;
}

// The length is a multiple of eight, so going through `PackBits` and back turns "101" into
// "10100000".
std::string UnpackBits(std::string_view bytes) {
  std::string bits(bytes.size() * CHAR_BIT, '0');
  for (size_t i = 0; i < bits.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i / CHAR_BIT]) & kHighBit >> i % CHAR_BIT) bits[i] = '1';
  }
  return bits;
}

// Most significant first.
std::string IntegerBytes(const Value& number) {
  std::string bytes(InfoOf(number.domain()).width, '\0');
  uint64_t rest = number.unsigned_integer();
  // Fills from the last byte backwards, taking the low eight bits each time: 258 ends in the bytes
  // 01 02, with zeros before them up to the domain's width.
  for (size_t i = bytes.size(); i-- > 0; rest >>= CHAR_BIT) bytes[i] = static_cast<char>(rest);
  return bytes;
}

// Case does not matter, and any name other than these two means year, month, day.
admintool::a_date_order DateOrder(std::string_view name) {
  if (admintool::EqualsIgnoreCase(name, "MDY")) return admintool::a_date_order::MDY;
  if (admintool::EqualsIgnoreCase(name, "DMY")) return admintool::a_date_order::DMY;
  return admintool::a_date_order::YMD;
}

// A timestamp, with a zone if the text names one.
std::optional<Value> ReadMoment(std::string_view text, const DateFormats& formats) {
  constexpr admintool::a_jdate_langstring_set kEnglish{1, {&admintool::JDT_english_langstrings}};
  int zone = admintool::kNoZoneOffset;
  const auto time = admintool::strtotime_with_century_ex(text, DateOrder(formats.order), nullptr,
                                                         formats.nearest_century, kEnglish, &zone);
  // A text may parse well and still name a moment outside the calendar; both cases give no value.
  if (!time || !IsInCalendar(FromDateTime(*time))) return std::nullopt;
  // The parser's answer for "no zone" is also that for this one.
  if (zone == admintool::kNoZoneOffset && !text.ends_with("-00:01")) {
    return Value::Integer(FromDateTime(*time), Domain::kTimestamp);
  }
  return ZonedAt(FromDateTime(*time), static_cast<int16_t>(zone));
}

}  // namespace

// On failure `value` keeps its old content, since the result of `Convert` is assigned only when it
// succeeds.
Status Caster::ToDomain(Value& value, Domain domain) const {
  // An unknown target asks for nothing, so the value keeps its own domain.
  if (value.domain() == domain || domain == Domain::kUnknown) return {};
  if (value.is_null()) {
    value.SetNull(domain);
    return {};
  }
  const Family from = value.family();
  const Family to = FamilyOf(domain);
  // These pairs share the same bytes. Binary to UUID is not among them, because its length has to
  // be checked in `ToUuid`.
  const bool raw_bytes = (from == Family::kBinary && IsText(to)) ||
                         ((IsText(from) || from == Family::kUuid) && to == Family::kBinary);
  // Text and national text are different families, so a change between them is not a relabelling
  // and goes to `Convert`.
  const bool same_form = from == to && (IsText(to) || to == Family::kBinary ||
                                        to == Family::kBits || to == Family::kDecimal);
  // A bit is left out because 5 must become 1, which needs a real conversion.
  const bool fitting_integer = from == Family::kInteger && to == Family::kInteger &&
                               domain != Domain::kBit && InRange(value.integer(), domain);
  if (raw_bytes || same_form || fitting_integer) {
    value.Relabel(domain);
  } else {
    value = TRY(Convert(value, domain));
  }
  return {};
}

// The part of `Assign` that its shortcuts in the header do not cover. It differs from `Cast` only
// in the last argument, which forbids `Fit` to cut a string that is too long.
Status Caster::Reassign(Value& value, const Type& type) const {
  TRY(ToDomain(value, type.domain));
  return Fit(value, type, false);
}

Status Caster::Cast(Value& value, const Type& type) const {
  TRY(ToDomain(value, type.domain));
  return Fit(value, type, true);
}

Result<Value> Caster::Convert(const Value& value, Domain domain) const {
  const Family family = FamilyOf(domain);
  if (IsNumeric(family)) return ToNumber(value, domain);
  if (IsMoment(family)) return ToMoment(value, domain);
  switch (family) {
    case Family::kText:
      return Value::Bytes(ToText(value), domain);
    case Family::kNationalText:
      return Value::Bytes(text_.ToNational(ToText(value)), domain);
    case Family::kBinary:
      return ToBinary(value, domain);
    case Family::kUuid:
      return ToUuid(value);
    case Family::kBits:
      return ToBits(value, domain);
    default:
      return CannotConvert(value, domain);
  }
}

// Texts and short binaries are turned into a number and passed through again, which ends there
// because the second call gets a numeric value.
Result<Value> Caster::ToNumber(const Value& value, Domain domain) const {
  if (IsText(value.family())) return ToNumber(TRY(ParseNumber(value.bytes())), domain);
  // Reads the bytes most significant first, so 01 02 is 258 and no bytes are 0. More than eight
  // bytes cannot be converted.
  if (value.family() == Family::kBinary && value.bytes().size() <= sizeof(uint64_t)) {
    uint64_t number = 0;
    for (const unsigned char byte : value.bytes()) number = number << CHAR_BIT | byte;
    return ToNumber(Value::Unsigned(number), domain);
  }
  if (!IsNumeric(value.family())) return CannotConvert(value, domain);

  // Any number but zero counts as set, also 0.5.
  if (domain == Domain::kBit) return Value::Integer(AsDouble(value) != 0, domain);
  if (domain == Domain::kDouble) return Value::Real(AsDouble(value));
  if (domain == Domain::kFloat) {
    const double real = AsDouble(value);
    // Tested as a double, before narrowing. A NaN fails the comparison too and ends as out of
    // range.
    if (std::abs(real) < kFloatOverflow) return Value::Real(static_cast<float>(real), domain);
  } else if (FamilyOf(domain) == Family::kDecimal) {
    // Precision and scale are not looked at here; that is left to `Fit`.
    Value decimal = TRY(AsDecimal(value));
    decimal.Relabel(domain);
    return decimal;
  } else {
    const Value whole = TRY(WholePart(value));
    // An unsigned value from 2^63 up reads as negative through `integer()`: 2^64 - 1 looks like
    // -1. It fits an unsigned bigint only, and without this case a bigint would accept it as -1. A
    // whole part that is neither kind of integer was beyond 64 bits.
    const bool fits =
        whole.family() == Family::kUnsignedBig && whole.integer() < 0
            ? domain == Domain::kUnsignedBigInt
            : (whole.family() == Family::kInteger || whole.family() == Family::kUnsignedBig) &&
                  InRange(whole.integer(), domain);
    if (fits) return Value::Integer(whole.integer(), domain);
  }
  return OutOfRange(value, std::string(InfoOf(domain).name));
}

Result<Value> Caster::ToMoment(const Value& value, Domain domain) const {
  if (IsText(value.family())) {
    const std::optional<Value> moment = ReadMoment(value.bytes(), formats);
    // The text was read as a timestamp, with or without a zone; the second call brings it to the
    // wanted domain.
    return moment ? ToMoment(*moment, domain) : CannotConvert(value, domain);
  }
  if (!IsMoment(value.family())) return CannotConvert(value, domain);
  // Needed for that second call: a zone named in the text would otherwise be replaced by the local
  // one below.
  if (value.domain() == domain) return value;

  int64_t clock = WallClock(value);
  // A time has no day, so it gets today's: the division and multiplication cut the current clock
  // to midnight.
  if (value.family() == Family::kTime) clock += Now() / kMicrosPerDay * kMicrosPerDay;
  if (domain == Domain::kTimestampWithZone) return ZonedAt(clock, LocalZone(clock));
  // The remainder of a day is the time. For 13:45 on some day, a date keeps that day's midnight
  // and a time keeps 13:45.
  if (domain == Domain::kDate) clock -= clock % kMicrosPerDay;
  if (domain == Domain::kTime) clock %= kMicrosPerDay;
  return Value::Integer(clock, domain);
}

Result<Value> Caster::ToBinary(const Value& value, Domain domain) const {
  if (value.family() == Family::kBits) return Value::Bytes(PackBits(value.bytes()), domain);
  if (value.family() == Family::kInteger || value.family() == Family::kUnsignedBig) {
    return Value::Bytes(IntegerBytes(value), domain);
  }
  return Value::Bytes(ToText(value), domain);
}

Result<Value> Caster::ToUuid(const Value& value) const {
  std::string bytes;
  if (value.family() == Family::kBinary) {
    bytes = value.bytes();
  } else if (IsText(value.family())) {
    std::string digits = value.bytes();
    // Hyphens, braces and blanks are dropped wherever they stand, so grouping is not checked; only
    // the count and kind of the remaining digits are.
    std::erase_if(digits, [](char c) { return c == '-' || c == '{' || c == '}' || c == ' '; });
    const auto is_digit = [](char c) { return admintool::HexDigitValue(c) >= 0; };
    if (digits.size() == 2 * admintool::kUuidSize && std::ranges::all_of(digits, is_digit)) {
      for (size_t i = 0; i < digits.size(); i += 2) {
        bytes += static_cast<char>(admintool::HexDigitValue(digits[i]) * kHexRadix +
                                   admintool::HexDigitValue(digits[i + 1]));
      }
    }
  }
  // `bytes` is still empty for a malformed text or an unsuitable family, so this one test refuses
  // those along with binaries of the wrong length.
  if (bytes.size() != admintool::kUuidSize) return CannotConvert(value, Domain::kUuid);
  return Value::Bytes(std::move(bytes), Domain::kUuid);
}

Result<Value> Caster::ToBits(const Value& value, Domain domain) const {
  if (value.family() == Family::kBinary) return Value::Bytes(UnpackBits(value.bytes()), domain);
  // Must precede the integer case, or a single bit would be written as all the bits of its bytes.
  if (value.domain() == Domain::kBit) return Value::Bytes(NumberToText(value), domain);
  if (value.family() == Family::kInteger || value.family() == Family::kUnsignedBig) {
    return Value::Bytes(UnpackBits(IntegerBytes(value)), domain);
  }
  // Text has to consist of the characters 0 and 1. An empty one passes and gives an empty bit
  // string.
  if (!IsText(value.family()) || value.bytes().find_first_not_of("01") != std::string::npos) {
    return CannotConvert(value, domain);
  }
  return Value::Bytes(value.bytes(), domain);
}

std::string Caster::ToText(const Value& value) const {
  if (IsNumeric(value.family())) return NumberToText(value);
  switch (value.domain()) {
    case Domain::kDate:
      return FormatMoment(value, formats.date, text_);
    case Domain::kTime:
      return FormatMoment(value, formats.time, text_);
    case Domain::kTimestamp:
      return FormatMoment(value, formats.timestamp, text_);
    case Domain::kTimestampWithZone:
      return FormatMoment(value, formats.zoned, text_);
    case Domain::kUuid: {
      admintool::UuidBytes uuid{};
      // Copies no more than a UUID holds; bytes missing from a shorter value stay zero.
      std::copy_n(value.bytes().begin(), std::min(value.bytes().size(), uuid.size()), uuid.begin());
      return admintool::UUIDToString(uuid);
    }
    default:
      return value.family() == Family::kNationalText ? text_.FromNational(value.bytes())
                                                     : value.bytes();
  }
}

Status Caster::Fit(Value& value, const Type& type, bool may_cut) const {
  const DomainInfo& info = InfoOf(type.domain);
  // Domains without a declared size, and NULLs, have nothing to fit.
  if (!info.sized || value.is_null()) return {};

  if (info.family == Family::kDecimal) {
    const DecimalDigits given(value.bytes());
    // Digits already written in the form for this scale need only the label. The scale takes its
    // places from the width whether used or not: numeric(5,2) holds 999.99, but 1000 needs 4 + 2.
    if (IsPlainDecimal(value.bytes(), given, type.scale)) {
      if (given.whole.size() + type.scale > type.width) return OutOfRange(value, type.ToSql());
      value.Relabel(type.domain);
      return {};
    }
    // Only surplus fraction digits call for rounding. Otherwise the digits are written again at
    // the type's scale, without arithmetic.
    Value fitted =
        given.fraction.size() > type.scale
            ? TRY(FromExact(ToExact(value), type.scale))
            : Value::Bytes(DecimalText(given.negative, given.whole, given.fraction, type.scale),
                           type.domain);
    // Measured after rounding, which can add a digit: 999.999 becomes 1000.00 and no longer fits
    // numeric(5,2).
    if (DecimalDigits(fitted.bytes()).whole.size() + type.scale > type.width) {
      return OutOfRange(value, type.ToSql());
    }
    value.SetBytes(fitted.bytes(), type.domain);
    return {};
  }

  std::string& bytes = value.mutable_bytes();
  // Holds for widths in characters too, since a string has no more characters than bytes.
  if (bytes.size() <= type.width) return {};
  // `room` is the number of bytes to keep. A width in characters is turned into bytes; a width in
  // bytes is lowered where it would split a character.
  const size_t room = type.char_semantics || info.family == Family::kNationalText
                          ? text_.BytesOf(bytes, type.width, info.family)
                          : text_.WholeCharacters(bytes, type.width, info.family);
  // Trailing blanks of a text do not count, so "ab" with three blanks may be stored in a width of
  // 2. In a binary every byte counts.
  const size_t needed = IsText(info.family) ? WithoutTrailingBlanks(bytes).size() : bytes.size();
  if (needed > room && !may_cut) {
    return Fail(Code::kStringTruncation, "The value ", Show(value), " is too long for ",
                type.ToSql(), '.');
  }
  bytes.resize(room);
  return {};
}

std::string Caster::Show(const Value& value) const {
  if (value.is_null()) return "NULL";
  // Raw bytes might not be readable in a message, so only their number is told.
  if (value.family() == Family::kBinary) return Concat("of ", value.bytes().size(), " bytes");
  const std::string text = ToText(value);
  // The cut falls between characters, and the dots are added only when something was left out.
  // Numbers stay without quotes.
  const size_t shown = text_.WholeCharacters(text, kMaxShown, Family::kText);
  const std::string cut = text.substr(0, shown) + (shown < text.size() ? "..." : "");
  return IsNumeric(value.family()) ? cut : QuoteString(cut, text_.lead_bytes());
}

Status Caster::CannotConvert(const Value& value, Domain domain) const {
  return Fail(Code::kConversion, "Cannot convert the value ", Show(value), " to ",
              InfoOf(domain).name, '.');
}

Status Caster::OutOfRange(const Value& value, const std::string& type) const {
  return Fail(Code::kOutOfRange, "The value ", Show(value), " is out of range for ", type, '.');
}

}  // namespace dbserver
