// Numbers to and from text, and exact numbers to and from the form that arithmetic needs.
#pragma once

#include <string>
#include <string_view>

#include "dbserver/types/status.h"
#include "dbserver/types/value.h"

namespace admintool {
struct ap;
}

namespace dbserver {

// Base-100 digits enough for any product of two decimals.
inline constexpr unsigned kWorkingPrecision = 130;

inline bool IsNumeric(Family family) {
  return family == Family::kInteger || family == Family::kUnsignedBig ||
         family == Family::kDecimal || family == Family::kReal;
}

// The narrowest of integer, bigint, unsigned bigint and numeric that holds the number exactly, or a
// double if it has an exponent. Blanks may surround it.
Result<Value> ParseNumber(std::string_view text);

// A real gets the fewest digits that read back as the same value.
std::string NumberToText(const Value& number);

// The digits of a decimal's text before the point, leading zeros aside, and behind it.
struct DecimalDigits {
  explicit DecimalDigits(std::string_view text);

  bool negative;
  std::string_view whole;
  std::string_view fraction;
};

// Plain decimal text with at least `scale` places.
std::string DecimalText(bool negative, std::string_view whole, std::string_view fraction,
                        size_t scale);

// Whether `text`, whose digits are `digits`, is already what DecimalText makes of them.
bool IsPlainDecimal(std::string_view text, const DecimalDigits& digits, size_t scale);

admintool::ap ToExact(const Value& number);
// Rounds to `scale` places. Fails for the NULL by which the arithmetic reports an overflow.
Result<Value> FromExact(const admintool::ap& number, unsigned scale);

}  // namespace dbserver
