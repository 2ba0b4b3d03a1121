// Exact decimal numbers: the values of NUMERIC and DECIMAL columns.
//
// There are no error codes. Overflow, division by zero and a NULL operand give NULL; underflow
// gives zero; digits beyond the precision are cut off, never rounded. A precision `max_prec` counts
// base-100 digits, except in the twins whose names begin with an underscore, where it counts
// decimal digits. Nothing here allocates memory.
#pragma once

#include <cstdint>
#include <optional>

#include "base/bytes.h"

namespace admintool {

// The sum of digit[k] * 100^(k + exp - 64). The first 2 + numdig bytes are the form in which logs
// and peers hold the number (docs/decimal.md). Every function here expects and gives normalised
// numbers, which have no zero digit at either end. A new number is zero.
struct ap {
  static constexpr unsigned kMaxDigits = 255;
  static constexpr int kUnitsExponent = 64;
  static constexpr int kMaxExponent = 127;

  static constexpr ap Null() { return {.exp = 0}; }

  bool is_null() const { return exp == 0; }
  bool is_zero() const { return numdig == 0 && exp != 0; }
  bool is_negative() const { return sign == 0 && numdig != 0; }
  ByteView bytes() const { return {reinterpret_cast<const uint8_t*>(this), size_t{2} + numdig}; }

  uint8_t numdig = 0;
  uint8_t exp : 7 = 1;   // 0 is NULL
  uint8_t sign : 1 = 1;  // 0 is negative
  uint8_t digit[kMaxDigits] = {};
};
static_assert(sizeof(ap) == 2 + ap::kMaxDigits);

// Reads the byte form of a number that comes from outside, and normalises it. Missing bytes or a
// digit above 99 fail the reader and give nothing.
std::optional<ap> ReadNum(ByteReader& reader);

// The digits and sign of `a` under the exponent `exp`, normalised.
ap do_normalize(const ap& a, int exp, unsigned max_prec);

// Negative, 0 or positive as `a` is below, equal to or above `b`. NULL compares as zero.
int cmpnum(const ap& a, const ap& b);

ap negnum(const ap& a);
ap add_num(const ap& a, const ap& b, unsigned max_prec);
ap sub_num(const ap& a, const ap& b, unsigned max_prec);
ap mul_num(const ap& a, const ap& b, unsigned max_prec);
ap div_num(const ap& a, const ap& b, unsigned max_prec);

// Fit a number to NUMERIC(prec, scale), toward zero or half away from zero. NULL when too many
// digits stand before the point.
ap chop_num(const ap& a, unsigned prec, unsigned scale, unsigned max_prec);
ap round_num(const ap& a, unsigned prec, unsigned scale, unsigned max_prec);

// The count of decimal digits that the number stores, and of those before the point. Both give the
// count of decimal places in `*scale`, which may be null. All are 0 for zero and NULL.
unsigned precscale(const ap& a, unsigned* scale);
unsigned ilenscale(const ap& a, unsigned* scale);

// ---- Binary integers ----

extern const ap MaxLong, MinLong, MaxULong, MaxLLong, MinLLong, MaxULLong;

ap lltonum(int64_t value, unsigned max_prec);
ap ulltonum(uint64_t value, unsigned max_prec);
inline ap ltonum(int32_t value, unsigned max_prec) { return lltonum(value, max_prec); }
inline ap ultonum(uint32_t value, unsigned max_prec) { return ulltonum(value, max_prec); }

// The integer part, which wraps when it is out of range; 0 for NULL and from 10^10 or 10^20 on.
int32_t numtol(const ap& a);
int64_t numtoll(const ap& a);

// Whether the number lies in the type's range. The 32-bit tests also want a whole number.
bool numisl(const ap& a);
bool numisul(const ap& a);
bool numisll(const ap& a);
bool numisull(const ap& a);

// ---- The same with precisions in decimal digits ----

// The base-100 digits that hold this many decimal digits wherever the point falls.
constexpr unsigned Base100Precision(unsigned decimal_digits) { return decimal_digits / 2 + 1; }

inline ap _do_normalize(const ap& a, int exp, unsigned max_prec) {
  return do_normalize(a, exp, Base100Precision(max_prec));
}
inline ap _add_num(const ap& a, const ap& b, unsigned max_prec) {
  return add_num(a, b, Base100Precision(max_prec));
}
inline ap _sub_num(const ap& a, const ap& b, unsigned max_prec) {
  return sub_num(a, b, Base100Precision(max_prec));
}
inline ap _mul_num(const ap& a, const ap& b, unsigned max_prec) {
  return mul_num(a, b, Base100Precision(max_prec));
}
inline ap _div_num(const ap& a, const ap& b, unsigned max_prec) {
  return div_num(a, b, Base100Precision(max_prec));
}
inline ap _chop_num(const ap& a, unsigned prec, unsigned scale, unsigned max_prec) {
  return chop_num(a, prec, scale, Base100Precision(max_prec));
}
inline ap _round_num(const ap& a, unsigned prec, unsigned scale, unsigned max_prec) {
  return round_num(a, prec, scale, Base100Precision(max_prec));
}
inline ap _ltonum(int32_t value, unsigned max_prec) {
  return ltonum(value, Base100Precision(max_prec));
}
inline ap _ultonum(uint32_t value, unsigned max_prec) {
  return ultonum(value, Base100Precision(max_prec));
}
inline ap _lltonum(int64_t value, unsigned max_prec) {
  return lltonum(value, Base100Precision(max_prec));
}
inline ap _ulltonum(uint64_t value, unsigned max_prec) {
  return ulltonum(value, Base100Precision(max_prec));
}

}  // namespace admintool
