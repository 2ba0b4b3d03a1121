/*
 * Brings base-100 digit strings into normal form, and compares, negates, cuts and rounds numbers
 * that are in it. ReadNum and do_normalize pass their digits to Normalize, and chop_num reaches it
 * through do_normalize. round_num adds half a unit and leaves the cutting and the range check to
 * chop_num. Comparisons and digit counts read the end digits directly, so a zero digit at either
 * end would mislead them.
 */
#include "locale/decimal/decimal.h"

#include <algorithm>

#include "locale/decimal/digits.h"

namespace admintool {

using namespace decimal;

namespace {

constexpr uint8_t kSignBit = 0x80;

int Signum(const ap& a) {
  if (a.numdig == 0) return 0;
  return a.is_negative() ? -1 : 1;
}

int CompareMagnitudes(const ap& a, const ap& b) {
  // The top digit is not zero, so more integer digits mean a larger number: 100 is the digit 1 at
  // exponent 65 and has two, 99 has one.
  if (const int order = IntegerDigits(a) - IntegerDigits(b); order != 0) return order;
  for (int i = a.numdig - 1, j = b.numdig - 1; i >= 0 && j >= 0; --i, --j) {
    if (a.digit[i] != b.digit[j]) return a.digit[i] - b.digit[j];
  }
  // The longer number is larger here, because its lowest digit is not zero.
  return a.numdig - b.numdig;
}

}  // namespace

ap decimal::Normalize(Digits digits, int64_t exp, bool negative, unsigned max_prec) {
  digits = Trimmed(digits);
  const int64_t count = std::ssize(digits);
  const int64_t beyond_precision = count - std::min(max_prec, ap::kMaxDigits);
  const int64_t too_small = 1 - exp;
  // Exponents start at 1, so with `exp` -1 the two lowest digits must go even when the precision
  // has room for them.
  int64_t dropped = std::max({int64_t{0}, beyond_precision, too_small});
  while (dropped < count && digits[dropped] == 0) ++dropped;

  ap result;
  if (dropped >= count) return result;
  // Tested after the low zeros are gone, since dropping them raises the exponent.
  if (exp + dropped > ap::kMaxExponent) {
    result.exp = 0;
    return result;
  }
  result.numdig = count - dropped;
  result.exp = exp + dropped;
  result.sign = !negative;
  std::copy(digits.begin() + dropped, digits.end(), result.digit);
  return result;
}

std::optional<ap> ReadNum(ByteReader& reader) {
  const uint8_t count = reader.Read<uint8_t>();
  const uint8_t head = reader.Read<uint8_t>();
  const Digits digits = reader.ReadBytes(count);
  if (std::any_of(digits.begin(), digits.end(), [](uint8_t digit) { return digit >= kBase; })) {
    reader.Fail();
  }
  if (!reader.ok()) return std::nullopt;
  const int exp = head & ~kSignBit;
  if (exp == 0) return ap::Null();
  return Normalize(digits, exp, (head & kSignBit) == 0, ap::kMaxDigits);
}

ap do_normalize(const ap& a, int exp, unsigned max_prec) {
  if (a.is_null()) return ap::Null();
  return Normalize(DigitsOf(a), exp, a.is_negative(), max_prec);
}

int cmpnum(const ap& a, const ap& b) {
  const int sign = Signum(a);
  if (sign == 0 || sign != Signum(b)) return sign - Signum(b);
  return sign * CompareMagnitudes(a, b);
}

ap negnum(const ap& a) {
  ap result = a;
  if (a.numdig != 0) result.sign = !a.sign;
  return result;
}

ap chop_num(const ap& a, unsigned prec, unsigned scale, unsigned max_prec) {
  if (a.numdig == 0) return a;
  if (!FitsBeforePoint(a, prec, scale)) return ap::Null();

  const int64_t last_place = -int64_t{scale};
  // The index of the digit that holds the last place kept, negative when the number ends above it.
  // For 1.29 at scale 1 it is 0, and 29 loses 29 % 10 to become 20.
  const int64_t last_digit = ExponentOfPlace(last_place) - a.exp;
  if (last_digit >= a.numdig) return {};
  ap chopped = a;
  if (last_digit >= 0) {
    std::fill_n(chopped.digit, last_digit, 0);
    chopped.digit[last_digit] -= chopped.digit[last_digit] % WeightOfPlace(last_place);
  }
  return do_normalize(chopped, a.exp, max_prec);
}

ap round_num(const ap& a, unsigned prec, unsigned scale, unsigned max_prec) {
  const int64_t half_place = -int64_t{scale} - 1;
  if (DigitAtPlace(a, half_place) < 5) return chop_num(a, prec, scale, max_prec);

  DigitCollector half(half_place);
  half.Add(5);
  // The half has the sign of `a`, so the sum moves away from zero: 1.25 at scale 1 becomes 1.30. A
  // carry may add a digit before the point, which chop_num then checks.
  const ap rounded = add_num(a, half.Finish(a.is_negative(), 1), ap::kMaxDigits);
  return chop_num(rounded, prec, scale, max_prec);
}

unsigned precscale(const ap& a, unsigned* scale) {
  if (scale != nullptr) *scale = a.numdig == 0 ? 0 : std::max(0, -LowestPlace(a));
  if (a.numdig == 0) return 0;
  // A whole number counts both halves of its lowest digit.
  const int lowest = a.exp >= ap::kUnitsExponent ? LowestPlace(a) & ~1 : LowestPlace(a);
  return HighestPlace(a) - lowest + 1;
}

unsigned ilenscale(const ap& a, unsigned* scale) {
  return precscale(a, scale) == 0 ? 0 : std::max(0, HighestPlace(a) + 1);
}

}  // namespace admintool
