#include "base/text/gfmt.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace admintool {
namespace {

// The positive number 0.d1d2...dn * 10^exponent, where neither d1 nor dn is 0.
class Decimal {
 public:
  // The fewest digits that read back as this double.
  explicit Decimal(double value) {
    // The text is "de+XX" or "d.ddde-XXX". Moving the first digit onto the second character joins
    // the digits in either case.
    const char* end =
        std::to_chars(text_, text_ + sizeof text_, value, std::chars_format::scientific).ptr;
    const char* marker = end[-4] == 'e' ? end - 4 : end - 5;
    int magnitude = 0;
    for (const char* digit = marker + 2; digit != end; ++digit)
      magnitude = magnitude * 10 + *digit - '0';
    exponent_ = (marker[1] == '-' ? -magnitude : magnitude) + 1;
    count_ = std::max(1, static_cast<int>(marker - digits()));
    digits()[0] = text_[0];
  }

  char* digits() { return text_ + 1; }
  const char* digits() const { return text_ + 1; }
  int count() const { return count_; }
  int exponent() const { return exponent_; }

  // How many digits are left after rounding to at most `wanted`.
  int CountWhenRounded(int wanted) const {
    if (wanted >= count_) return count_;
    const char dropped = RoundsUp(wanted) ? '9' : '0';
    while (wanted > 1 && digits()[wanted - 1] == dropped) --wanted;
    return wanted;
  }

  // Rounds half up to at most `wanted` digits, at least one.
  void Round(int wanted) {
    const bool up = RoundsUp(wanted);
    count_ = CountWhenRounded(wanted);
    if (!up) return;
    char& last = digits()[count_ - 1];
    if (last == '9') ++exponent_;  // All were nines.
    last = last == '9' ? '1' : static_cast<char>(last + 1);
  }

 private:
  bool RoundsUp(int kept) const { return kept < count_ && digits()[kept] >= '5'; }

  char text_[kExactDoubleTextSize];
  int count_;
  int exponent_;
};

// The number of digits that fixed notation can show in this size.
int FixedDigits(const Decimal& number, int size) {
  const int exponent = number.exponent();
  if (exponent > size) return 0;
  if (exponent == size) return std::min(number.count(), size);  // There is no point.
  return std::clamp(size - 1 + std::min(exponent, 0), 0, number.count());
}

// The room that exponent notation leaves for digits, after the point, "E" and the exponent.
int RoomBesideExponent(const Decimal& number, int size) {
  const int exponent = number.exponent() - 1;
  const int magnitude = std::abs(exponent);
  const int exponent_digits = magnitude < 10 ? 1 : magnitude < 100 ? 2 : 3;
  return size - 2 - (exponent < 0 ? 1 : 0) - exponent_digits;
}

char* WriteFixed(const Decimal& number, char* out) {
  const int whole = std::clamp(number.exponent(), 0, number.count());
  out = std::copy_n(number.digits(), whole, out);
  if (whole == number.count()) return std::fill_n(out, number.exponent() - whole, '0');
  *out++ = '.';
  out = std::fill_n(out, std::max(-number.exponent(), 0), '0');
  return std::copy_n(number.digits() + whole, number.count() - whole, out);
}

char* WriteWithExponent(const Decimal& number, char* out, char* limit) {
  *out++ = number.digits()[0];
  *out++ = '.';
  out = std::copy_n(number.digits() + 1, number.count() - 1, out);
  *out++ = 'E';
  return std::to_chars(out, limit, number.exponent() - 1).ptr;
}

// The end of the text, or null when it does not fit. Rounding can carry into the exponent, so the
// room is judged again after it.
char* WriteMagnitude(double magnitude, char* out, int size) {
  Decimal number(magnitude);
  const int fixed_digits = FixedDigits(number, size);
  const int room = RoomBesideExponent(number, size);
  if (room >= 1 && number.CountWhenRounded(room) > fixed_digits) {
    number.Round(room);
    return RoomBesideExponent(number, size) >= 1 ? WriteWithExponent(number, out, out + size)
                                                 : nullptr;
  }
  if (fixed_digits == 0) return nullptr;
  number.Round(fixed_digits);
  return number.exponent() <= size ? WriteFixed(number, out) : nullptr;
}

}  // namespace

int32_t gfmt(char* buffer, int32_t size, double value) {
  if (size <= 0 || !std::isfinite(value)) return 0;
  if (value == 0) {
    buffer[0] = '0';
    return 1;
  }
  const int sign = value < 0 ? 1 : 0;
  if (sign == size) return 0;
  if (sign != 0) buffer[0] = '-';
  const char* end = WriteMagnitude(std::abs(value), buffer + sign, size - sign);
  return end != nullptr ? static_cast<int32_t>(end - buffer) : 0;
}

}  // namespace admintool
