// The four operations. Each works out the exact digits on the stack and lets Normalize cut them.
#include <algorithm>

#include "locale/decimal/decimal.h"
#include "locale/decimal/digits.h"

namespace admintool {

using namespace decimal;

namespace {

using MutableDigits = std::span<uint8_t>;

// Holds a product, or a dividend extended for the longest quotient, with a digit to carry into.
constexpr size_t kWorkDigits = 2 * ap::kMaxDigits + 1;

// Adds `factor` (1 or -1) times `addend`, and returns what is carried out of the top.
int Accumulate(MutableDigits sum, Digits addend, int factor) {
  int carry = 0;
  for (size_t i = 0; i < sum.size() && (i < addend.size() || carry != 0); ++i) {
    const int digit = sum[i] + carry + (i < addend.size() ? factor * addend[i] : 0);
    carry = digit < 0 ? -1 : digit >= kBase;
    sum[i] = digit - carry * kBase;
  }
  return carry;
}

// Turns the digits that a subtraction below zero left into the magnitude of the difference.
void Complement(MutableDigits digits) {
  for (uint8_t& digit : digits) digit = kBase - 1 - digit;
  constexpr uint8_t kOne[] = {1};
  Accumulate(digits, kOne, 1);
}

// `product` has one digit more than `digits`.
void MultiplyByDigit(MutableDigits product, Digits digits, unsigned factor) {
  unsigned carry = 0;
  for (size_t i = 0; i < digits.size(); ++i) {
    carry += digits[i] * factor;
    product[i] = carry % kBase;
    carry /= kBase;
  }
  product[digits.size()] = carry;
}

size_t SignificantCount(Digits digits) {
  digits = Trimmed(digits);
  return digits.end() - std::find_if(digits.begin(), digits.end(), [](int d) { return d != 0; });
}

// One step of long division: takes as many divisors off `window` as it holds. The window has one
// digit more than the divisor, whose top digit is at least half the base.
uint8_t NextQuotientDigit(MutableDigits window, Digits divisor) {
  const size_t n = divisor.size();
  const unsigned top = (window[n] * kBase + window[n - 1]) * kBase + window[n - 2];
  const unsigned divisor_top = divisor[n - 1] * kBase + divisor[n - 2];
  const unsigned estimate = std::min<unsigned>(top / divisor_top, kBase - 1);

  uint8_t multiple[ap::kMaxDigits + 1];
  MultiplyByDigit(multiple, divisor, estimate);
  if (Accumulate(window, Digits(multiple, n + 1), -1) == 0) return estimate;
  Accumulate(window, divisor, 1);  // the estimate is never more than one too high
  return estimate - 1;
}

// The integer quotient, which has one digit more than the dividend's length exceeds the divisor's.
void apdiv(MutableDigits quotient, Digits dividend, Digits divisor) {
  if (divisor.size() == 1) {
    unsigned rest = 0;
    for (size_t i = dividend.size(); i-- > 0;) {
      rest = rest * kBase + dividend[i];
      quotient[i] = rest / divisor[0];
      rest %= divisor[0];
    }
    return;
  }

  // Knuth's algorithm D.
  const unsigned factor = kBase / (divisor.back() + 1);
  uint8_t rest[kWorkDigits];
  uint8_t scaled[ap::kMaxDigits + 1];
  MultiplyByDigit(rest, dividend, factor);
  MultiplyByDigit(scaled, divisor, factor);
  for (size_t i = quotient.size(); i-- > 0;) {
    quotient[i] = NextQuotientDigit({rest + i, divisor.size() + 1}, {scaled, divisor.size()});
  }
}

}  // namespace

ap add_num(const ap& a, const ap& b, unsigned max_prec) {
  if (a.is_null() || b.is_null()) return ap::Null();
  if (a.is_zero()) return do_normalize(b, b.exp, max_prec);
  if (b.is_zero()) return do_normalize(a, a.exp, max_prec);

  const ap& high = a.exp > b.exp ? a : b;
  const ap& low = a.exp > b.exp ? b : a;
  const size_t shift = high.exp - low.exp;
  uint8_t work[kWorkDigits];
  const MutableDigits sum(work, std::max<size_t>(shift + high.numdig, low.numdig) + 1);
  std::fill(sum.begin(), sum.end(), 0);
  std::copy_n(high.digit, high.numdig, work + shift);

  bool negative = high.is_negative();
  if (Accumulate(sum, DigitsOf(low), high.sign == low.sign ? 1 : -1) < 0) {
    Complement(sum);
    negative = !negative;
  }

  // An operand wholly below the precision does not wear down the other's last digit, unless the
  // exact result can be given.
  const bool negligible = shift + high.numdig >= size_t{max_prec} + low.numdig;
  if (negligible && SignificantCount(sum) > max_prec) return do_normalize(high, high.exp, max_prec);
  return Normalize(sum, low.exp, negative, max_prec);
}

ap sub_num(const ap& a, const ap& b, unsigned max_prec) { return add_num(a, negnum(b), max_prec); }

ap mul_num(const ap& a, const ap& b, unsigned max_prec) {
  if (a.is_null() || b.is_null()) return ap::Null();

  // Column by column, so that there is one division for each digit of the product.
  uint8_t product[kWorkDigits];
  const int count = a.numdig + b.numdig;
  unsigned carry = 0;
  for (int column = 0; column < count; ++column) {
    const int last = std::min(column, a.numdig - 1);
    for (int i = std::max(0, column - b.numdig + 1); i <= last; ++i) {
      carry += a.digit[i] * b.digit[column - i];
    }
    product[column] = carry % kBase;
    carry /= kBase;
  }
  return Normalize(Digits(product, count), a.exp + b.exp - ap::kUnitsExponent, a.sign != b.sign,
                   max_prec);
}

ap div_num(const ap& a, const ap& b, unsigned max_prec) {
  if (a.is_null() || b.numdig == 0) return ap::Null();

  // Zeros below the dividend make the quotient at least as long as the precision.
  const int precision = std::min(max_prec, ap::kMaxDigits);
  const int zeros = std::max(0, precision + b.numdig - a.numdig);
  uint8_t dividend[kWorkDigits];
  std::fill_n(dividend, zeros, 0);
  std::copy_n(a.digit, a.numdig, dividend + zeros);

  uint8_t work[kWorkDigits];
  const MutableDigits quotient(work, zeros + a.numdig - b.numdig + 1);
  apdiv(quotient, Digits(dividend, zeros + a.numdig), DigitsOf(b));
  return Normalize(quotient, a.exp - b.exp - zeros + ap::kUnitsExponent, a.sign != b.sign,
                   max_prec);
}

}  // namespace admintool
