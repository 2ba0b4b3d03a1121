/*
 * Orders SQL values and derives the types under which they can be compared. CommonType settles one
 * type for two operands, by a fixed precedence of families. CompareValues then expects both
 * operands in one family and picks the comparison from the first one's family alone, so a caller
 * with mixed types has to convert beforehand. CompareRows applies it column by column. The code
 * keeps no state; collation and blank padding come in through the TextRules argument.
 */
#include "dbserver/values/compare.h"

#include <algorithm>

#include "dbserver/values/moments.h"
#include "dbserver/values/number_text.h"
#include "dbserver/values/text_rules.h"
#include "locale/decimal/decimal.h"

namespace dbserver {
namespace {

constexpr uint32_t kBigIntDigits = 20;

template <typename Number>
int CompareNumbers(Number a, Number b) {
  // Subtracting the two comparisons rather than the numbers avoids overflow, and wrapping for
  // unsigned sizes.
  return (a > b) - (a < b);
}

Type CommonNumber(const Type& a, const Type& b) {
  if (a.family() == Family::kReal || b.family() == Family::kReal) return Type::Of(Domain::kDouble);
  if (a.family() == Family::kInteger && b.family() == Family::kInteger) {
    const auto is_wide = [](const Type& type) {
      // An unsigned int reaches past a signed integer's maximum, so it already needs a bigint.
      return type.domain == Domain::kBigInt || type.domain == Domain::kUnsignedInt;
    };
    return Type::Of(is_wide(a) || is_wide(b) ? Domain::kBigInt : Domain::kInteger);
  }
  const Type left = AsDecimalType(a);
  const Type right = AsDecimalType(b);
  const uint16_t scale = std::max(left.scale, right.scale);
  // Whole digits and places are maximized apart: numeric(10,2) with numeric(6,4) needs 8 whole
  // digits and 4 places, which gives numeric(12,4). At kMaxPrecision the scale stays and the whole
  // digits give way.
  const uint32_t whole = std::max(left.width - left.scale, right.width - right.scale);
  return {Domain::kNumeric, std::min(whole + scale, kMaxPrecision), scale};
}

Type CommonString(const Type& a, const Type& b) {
  const auto either = [&](Family family) { return a.family() == family || b.family() == family; };
  const bool is_long = a.is_long() || b.is_long();
  Domain domain = is_long ? Domain::kLongVarchar : Domain::kVarchar;
  if (either(Family::kBits)) {
    domain = is_long ? Domain::kLongVarBit : Domain::kVarBit;
  } else if (either(Family::kBinary)) {
    domain = is_long ? Domain::kLongBinary : Domain::kVarBinary;
  } else if (either(Family::kNationalText)) {
    domain = is_long ? Domain::kLongNVarchar : Domain::kNVarchar;
  }
  return {domain, std::max(a.width, b.width), 0,
          domain == Domain::kVarchar && (a.char_semantics || b.char_semantics)};
}

}  // namespace

int CompareValues(const Value& a, const Value& b, const TextRules& text) {
  // A NULL counts as 0 and a value as 1, so NULL sorts first and two NULLs are equal.
  if (a.is_null() || b.is_null()) return CompareNumbers(!a.is_null(), !b.is_null());
  const Family family = a.family();
  // A zoned moment is stored as its UTC instant, so two that show different clocks in different
  // zones can be equal.
  if (family == Family::kInteger || IsMoment(family)) {
    return CompareNumbers(a.integer(), b.integer());
  }
  switch (family) {
    case Family::kUnsignedBig:
      return CompareNumbers(a.unsigned_integer(), b.unsigned_integer());
    case Family::kReal:
      return CompareNumbers(a.real(), b.real());
    case Family::kDecimal:
      // Decimals are kept as text, where 1.5 and 1.50 differ, so they are compared as numbers.
      return admintool::cmpnum(ToExact(a), ToExact(b));
    default:
      return text.Compare(a.bytes(), b.bytes(), family);
  }
}

int CompareRows(std::span<const Value> a, std::span<const Value> b, const TextRules& text) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (const int order = CompareValues(a[i], b[i], text); order != 0) return order;
  }
  // With equal leading columns the shorter row comes first.
  return CompareNumbers(a.size(), b.size());
}

Type CommonType(const Type& a, const Type& b) {
  if (a == b || b.domain == Domain::kUnknown) return a;
  if (a.domain == Domain::kUnknown) return b;
  const auto either = [&](Family family) { return a.family() == family || b.family() == family; };
  // The order of these tests is the precedence: a timestamp against a time gives a timestamp, and
  // a number against a string gives a number.
  if (either(Family::kZoned)) return Type::Of(Domain::kTimestampWithZone);
  if (either(Family::kTimestamp)) return Type::Of(Domain::kTimestamp);
  if (either(Family::kTime)) return Type::Of(Domain::kTime);
  if (either(Family::kUuid)) return Type::Of(Domain::kUuid);
  if (IsNumeric(a.family()) || IsNumeric(b.family())) return CommonNumber(a, b);
  return CommonString(a, b);
}

Type TypeOf(const Value& value) {
  Type type = Type::Of(value.domain());
  if (type.family() == Family::kDecimal && !value.is_null()) {
    const DecimalDigits digits(value.bytes());
    // 12.50 gives scale 2 and width 4. Leading zeros do not count, so 0.05 has width 2, and a
    // plain 0 is raised to width 1.
    type.scale = static_cast<uint16_t>(digits.fraction.size());
    type.width = std::max<uint32_t>(1, digits.whole.size() + type.scale);
  } else if (InfoOf(type.domain).sized) {
    type.width = std::clamp<size_t>(value.bytes().size(), type.width, kMaxShortWidth);
  }
  return type;
}

Type AsDecimalType(const Type& type) {
  if (type.family() == Family::kDecimal) return type;
  // The largest unsigned bigint, 18446744073709551615, has 20 digits. A type that is not numeric
  // says nothing about its digits and gets the full precision.
  return {Domain::kNumeric, IsNumeric(type.family()) ? kBigIntDigits : kMaxPrecision};
}

}  // namespace dbserver
