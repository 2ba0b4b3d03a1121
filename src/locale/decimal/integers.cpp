// Exact decimals to and from binary integers.
#include <cstdint>

#include "locale/decimal/decimal.h"
#include "locale/decimal/digits.h"

namespace admintool {

using namespace decimal;

namespace {

// The base-100 digits of the widest 32-bit and 64-bit values.
constexpr int kLongDigits = 5;
constexpr int kLongLongDigits = 10;

// Normalised unless the value is zero or ends in two zeros.
constexpr ap WholeNumber(uint64_t magnitude, bool negative = false) {
  ap result{.exp = ap::kUnitsExponent, .sign = !negative};
  // 12345 gives the digits 45, 23, 1. Zero gives none, which is how a zero is stored.
  for (; magnitude != 0; magnitude /= kBase) result.digit[result.numdig++] = magnitude % kBase;
  return result;
}

constexpr ap SignedWholeNumber(int64_t value) {
  // Negating the unsigned copy is defined even for INT64_MIN, whose magnitude no int64_t can hold.
  const uint64_t bits = value;
  return WholeNumber(value < 0 ? -bits : bits, value < 0);
}

// The integer part modulo 2^64.
uint64_t WrappedIntegerPart(const ap& a, int max_digits) {
  if (a.numdig == 0 || IntegerDigits(a) > max_digits) return 0;
  uint64_t value = 0;
  // The index runs below 0 when the lowest digit stands above the units, and each such step
  // supplies a zero digit: 100 is the digit 1 at exponent 65, so the loop makes 1, then 100. A
  // fraction never enters the loop.
  for (int i = a.numdig - 1; i + a.exp >= ap::kUnitsExponent; --i) {
    value = value * kBase + (i >= 0 ? a.digit[i] : 0);
  }
  return a.is_negative() ? -value : value;
}

// Relies on normal form: the lowest digit is not zero, so an exponent below that of the units
// means a fraction. NULL passes here and is turned away by InRange.
bool IsWhole(const ap& a) { return a.numdig == 0 || a.exp >= ap::kUnitsExponent; }

bool InRange(const ap& a, const ap& min, const ap& max) {
  // cmpnum takes NULL for zero, so without the first test NULL would lie in every range used here.
  return !a.is_null() && cmpnum(a, min) >= 0 && cmpnum(a, max) <= 0;
}

constexpr ap kZero;

}  // namespace

// None of these limits ends in two zeros, so WholeNumber gives them in normal form, as cmpnum
// needs.
constinit const ap MaxLong = WholeNumber(INT32_MAX);
constinit const ap MinLong = SignedWholeNumber(INT32_MIN);
constinit const ap MaxULong = WholeNumber(UINT32_MAX);
constinit const ap MaxLLong = WholeNumber(INT64_MAX);
constinit const ap MinLLong = SignedWholeNumber(INT64_MIN);
constinit const ap MaxULLong = WholeNumber(UINT64_MAX);

ap lltonum(int64_t value, unsigned max_prec) {
  // Normalising drops low zero digits: 500 starts as the digits 0, 5 at exponent 64 and becomes 5
  // at exponent 65.
  return do_normalize(SignedWholeNumber(value), ap::kUnitsExponent, max_prec);
}

ap ulltonum(uint64_t value, unsigned max_prec) {
  return do_normalize(WholeNumber(value), ap::kUnitsExponent, max_prec);
}

int32_t numtol(const ap& a) { return static_cast<int32_t>(WrappedIntegerPart(a, kLongDigits)); }

int64_t numtoll(const ap& a) {
  return static_cast<int64_t>(WrappedIntegerPart(a, kLongLongDigits));
}

bool numisl(const ap& a) { return IsWhole(a) && InRange(a, MinLong, MaxLong); }
bool numisul(const ap& a) { return IsWhole(a) && InRange(a, kZero, MaxULong); }
bool numisll(const ap& a) { return InRange(a, MinLLong, MaxLLong); }
bool numisull(const ap& a) { return InRange(a, kZero, MaxULLong); }

}  // namespace admintool
