// What the decimal routines share: digit strings in the making, and the decimal view of a number.
#pragma once

#include <cstdint>
#include <span>

#include "locale/decimal/decimal.h"

namespace admintool::decimal {

constexpr int kBase = 100;

// Base-100 digits, least significant first.
using Digits = std::span<const uint8_t>;

inline Digits DigitsOf(const ap& a) { return {a.digit, a.numdig}; }

// The digits without the zeros at the top.
inline Digits Trimmed(Digits digits) {
  while (!digits.empty() && digits.back() == 0) digits = digits.first(digits.size() - 1);
  return digits;
}

// The number whose lowest digit has the biased exponent `exp`. Any digit string and any exponent
// will do.
ap Normalize(Digits digits, int64_t exp, bool negative, unsigned max_prec);

// How many base-100 digits stand before the point; below 1 for a fraction.
inline int IntegerDigits(const ap& a) { return a.exp + a.numdig - ap::kUnitsExponent; }

// A decimal place is named by its power of ten. These two want a number that has digits.
inline int HighestPlace(const ap& a) {
  return 2 * IntegerDigits(a) - (a.digit[a.numdig - 1] < 10 ? 2 : 1);
}
inline int LowestPlace(const ap& a) {
  return 2 * (a.exp - ap::kUnitsExponent) + (a.digit[0] % 10 == 0 ? 1 : 0);
}

// The biased exponent of the base-100 digit that holds a place, and the place's weight in it.
constexpr int64_t ExponentOfPlace(int64_t place) { return (place >> 1) + ap::kUnitsExponent; }
constexpr int WeightOfPlace(int64_t place) { return (place & 1) != 0 ? 10 : 1; }

inline int DigitAtPlace(const ap& a, int64_t place) {
  const int64_t index = ExponentOfPlace(place) - a.exp;
  if (index < 0 || index >= a.numdig) return 0;
  return (place & 1) != 0 ? a.digit[index] / 10 : a.digit[index] % 10;
}

// Whether the digits before the point fit NUMERIC(prec, scale).
inline bool FitsBeforePoint(const ap& a, unsigned prec, unsigned scale) {
  return a.numdig == 0 || HighestPlace(a) < int64_t{prec} - scale;
}

// Builds a number from its decimal digits, most significant first. It keeps as many as any number
// can hold and ignores the rest.
class DigitCollector {
 public:
  explicit DigitCollector(int64_t first_place) : place_(first_place) {}

  void Add(int digit) {
    const int64_t place = place_--;
    if (start_ == ap::kMaxDigits && digit == 0) return;
    if (start_ == ap::kMaxDigits || ExponentOfPlace(place) < exp_) {
      if (start_ == 0) return;
      digits_[--start_] = 0;
      exp_ = ExponentOfPlace(place);
    }
    digits_[start_] += digit * WeightOfPlace(place);
  }

  ap Finish(bool negative, unsigned max_prec) const {
    return Normalize(Digits(digits_).subspan(start_), exp_, negative, max_prec);
  }

 private:
  int64_t place_;  // of the next digit
  int64_t exp_ = 0;
  unsigned start_ = ap::kMaxDigits;  // the array fills from its top
  uint8_t digits_[ap::kMaxDigits];
};

}  // namespace admintool::decimal
