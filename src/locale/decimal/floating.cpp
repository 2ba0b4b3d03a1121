// Exact decimals to and from double, through powers of 100 held as 64-bit binary mantissas.
#include <algorithm>
#include <bit>
#include <cmath>

#include "locale/decimal/conversions.h"
#include "locale/decimal/digits.h"

namespace admintool {

using namespace decimal;

namespace {

using Wide = unsigned __int128;

// A mantissa has its top bit set, and is cut rather than rounded. These are of 100^(2^i) and of
// 100^-(2^i).
constexpr uint64_t pow100_mantissa_s[] = {
    0xC800000000000000, 0x9C40000000000000, 0xBEBC200000000000, 0x8E1BC9BF04000000,
    0x9DC5ADA82B70B59D, 0xC2781F49FFCFA6D5, 0x93BA47C980E98CDF, 0xAA7EEBFB9DF9DE8D};
constexpr uint64_t negpow100_mantissa_s[] = {
    0xA3D70A3D70A3D70A, 0xD1B71758E219652B, 0xABCC77118461CEFC, 0xE69594BEC44DE15B,
    0xCFB11EAD453994BA, 0xA87FEA27A539E9A5, 0xDDD0467C64BCE4A0, 0xC0314325637A1939};
constexpr uint64_t kMantissaOfOne = 0x8000000000000000;
constexpr uint64_t kMantissaOfMillion = 0xF424000000000000;
constexpr uint64_t kMantissaOfMillionth = 0x8637BD05AF6C69B5;
constexpr int kMaxPower = 255;

// log2(100) as a fraction.
constexpr int64_t kLog2Of100 = 13933176;
constexpr int kLog2Shift = 21;

// The layout of a double.
constexpr int kFractionBits = 52;
constexpr int kExponentMask = 0x7FF;
constexpr int kIntegerMantissaBias = 1075;
constexpr uint64_t kNullBits = 0x7FFFFFFFFFFFFFFF;

// The biased binary exponents outside which no decimal can hold the value.
constexpr int kMinBinaryExponent = 597;
constexpr int kMaxBinaryExponent = 1500;

Wide mul_u64(uint64_t a, uint64_t b) { return Wide{a} * b; }
int _nlz_64(uint64_t x) { return std::countl_zero(x); }

uint64_t MultiplyMantissas(uint64_t a, uint64_t b) {
  const Wide product = mul_u64(a, b);
  return product >> (64 - _nlz_64(product >> 64));
}

uint64_t getpow100_mantissa(int n) {
  const uint64_t* table = n < 0 ? negpow100_mantissa_s : pow100_mantissa_s;
  const uint64_t smallest[] = {kMantissaOfOne, table[0], table[1],
                               n < 0 ? kMantissaOfMillionth : kMantissaOfMillion};
  const unsigned power = std::abs(n);
  uint64_t mantissa = smallest[power % 4];
  for (unsigned bit = 2; power >> bit != 0; ++bit) {
    if ((power >> bit & 1) != 0) mantissa = MultiplyMantissas(mantissa, table[bit]);
  }
  return mantissa;
}

// 100^n is its mantissa times two to this power.
int Pow100Exponent(int n) { return static_cast<int>(n * kLog2Of100 >> kLog2Shift) - 63; }

// The power of 100 that makes a 53-bit integer times 2^exponent an integer of about 17 digits.
int ScalingPower(int exponent) {
  if (exponent == 0) return 0;
  const int power = static_cast<int>((1 - exponent) * (int64_t{1} << kLog2Shift) / kLog2Of100);
  return exponent < 0 ? power + 1 : power;
}

// Rounds away the last digits, which only tell of the binary form. Trailing zeros suggest that the
// value was exact, so fewer go then.
uint64_t WithoutNoise(uint64_t value, bool scaled) {
  constexpr uint64_t kSeventeenDigits = 10'000'000'000'000'000;
  int noisy = scaled ? 3 : 2;
  if (value >= 10 * kSeventeenDigits) {
    noisy -= (value % 10 == 0) + (value % 100 == 0);
  } else if (value >= kSeventeenDigits) {
    noisy -= 1 + (value % 100 == 0);
  } else {
    noisy -= 2;
  }
  constexpr uint64_t kUnits[] = {1, 10, 100, 1000};
  const uint64_t unit = kUnits[noisy];
  return (value + unit / 2) / unit * unit;
}

}  // namespace

double numtod(const ap& a) {
  if (a.is_null()) return std::bit_cast<double>(kNullBits);
  if (a.is_zero()) return 0.0;

  constexpr uint64_t kRoomForDigit = (UINT64_MAX - (kBase - 1)) / kBase;
  uint64_t leading = 0;
  int unread = a.numdig;
  while (unread > 0 && leading <= kRoomForDigit) leading = leading * kBase + a.digit[--unread];
  // A double overflows long before the tables end.
  const int power = std::min(a.exp + unread - ap::kUnitsExponent, kMaxPower);

  const Wide product = mul_u64(leading, getpow100_mantissa(power));
  const int excess_bits = 128 - _nlz_64(product >> 64) - 63;
  const double magnitude =
      std::ldexp(static_cast<int64_t>(product >> excess_bits), Pow100Exponent(power) + excess_bits);
  return a.is_negative() ? -magnitude : magnitude;
}

ap dtonum(double value, unsigned max_prec) {
  const auto bits = std::bit_cast<uint64_t>(value);
  const int biased = bits >> kFractionBits & kExponentMask;
  if (biased > kMaxBinaryExponent) return ap::Null();
  if (biased < kMinBinaryExponent) return {};

  constexpr uint64_t kHiddenBit = uint64_t{1} << kFractionBits;
  const uint64_t mantissa = kHiddenBit | (bits & (kHiddenBit - 1));
  const int exponent = biased - kIntegerMantissaBias;
  const int power = ScalingPower(exponent);
  const uint64_t scaled =
      mul_u64(mantissa, getpow100_mantissa(power)) >> -(exponent + Pow100Exponent(power));

  const ap digits = ulltonum(WithoutNoise(scaled, power != 0), ap::kMaxDigits);
  return Normalize(DigitsOf(digits), digits.exp - power, value < 0, max_prec);
}

}  // namespace admintool
