#include "base/text/number.h"

#include <cerrno>
#include <charconv>
#include <limits>
#include <type_traits>

#include "base/text/ascii.h"
#include "base/text/size_unit.h"

namespace admintool {
namespace {

constexpr int kMinRadix = 2;
constexpr int kMaxRadix = 36;
constexpr uint64_t kWholeInPercent = 100;

bool IsRadix(int radix) { return radix >= kMinRadix && radix <= kMaxRadix; }

void SetPosition(const char** position, const char* value) {
  if (position != nullptr) *position = value;
}

// The caller vouches that the buffer is large enough for this value.
template <typename Integer>
char* Format(Integer value, char* buffer, int radix) {
  char* end = buffer;
  if (radix == 10) {
    end = std::to_chars(buffer, buffer + kDecimalTextSize, value).ptr;
  } else if (IsRadix(radix)) {
    const auto pattern = static_cast<std::make_unsigned_t<Integer>>(value);
    end = std::to_chars(buffer, buffer + kNumberTextSize, pattern, radix).ptr;
  }
  *end = '\0';
  return buffer;
}

// Chooses the radix from the text's prefix and steps over that prefix.
int DetectRadix(const char*& text) {
  if (text[0] != '0') return 10;
  const bool hexadecimal = AsciiToLower(text[1]) == 'x';
  text += hexadecimal ? 2 : 1;
  return hexadecimal ? 16 : 8;
}

// Reads digits up to the first other character. On overflow gives false, with `text` at the digit
// that did not fit and the value at its maximum.
template <typename Unsigned>
bool ReadDigits(const char*& text, int radix, Unsigned& value) {
  value = 0;
  for (int digit = 0; (digit = DigitValue(*text, radix)) >= 0; ++text) {
    if (__builtin_mul_overflow(value, radix, &value) ||
        __builtin_add_overflow(value, digit, &value)) {
      value = std::numeric_limits<Unsigned>::max();
      return false;
    }
  }
  return true;
}

template <typename Unsigned>
Unsigned ParseMagnitude(const char* text, const char** end, int radix) {
  Unsigned value = 0;
  if (radix == 0) radix = DetectRadix(text);
  if (!IsRadix(radix)) {
    errno = EINVAL;
  } else if (!ReadDigits(text, radix, value)) {
    errno = ERANGE;
  }
  SetPosition(end, text);
  return value;
}

template <typename Unsigned>
Unsigned ParseUnsigned(const char* text, const char** end, int radix) {
  return ParseMagnitude<Unsigned>(*text == '+' ? text + 1 : text, end, radix);
}

template <typename Signed>
Signed ParseSigned(const char* text, const char** end, int radix) {
  using Unsigned = std::make_unsigned_t<Signed>;
  const bool negative = *text == '-';
  Unsigned magnitude = negative ? ParseMagnitude<Unsigned>(text + 1, end, radix)
                                : ParseUnsigned<Unsigned>(text, end, radix);
  const Unsigned limit = Unsigned{std::numeric_limits<Signed>::max()} + (negative ? 1 : 0);
  if (magnitude > limit) {
    errno = ERANGE;
    magnitude = limit;
  }
  return static_cast<Signed>(negative ? -magnitude : magnitude);
}

}  // namespace

char* u32toa(uint32_t value, char* buffer, int radix) { return Format(value, buffer, radix); }
char* u64toa(uint64_t value, char* buffer, int radix) { return Format(value, buffer, radix); }
char* i32toa(int32_t value, char* buffer, int radix) { return Format(value, buffer, radix); }
char* i64toa(int64_t value, char* buffer, int radix) { return Format(value, buffer, radix); }

uint32_t strtou32(const char* text, const char** end, int radix) {
  return ParseUnsigned<uint32_t>(text, end, radix);
}

uint64_t strtou64(const char* text, const char** end, int radix) {
  return ParseUnsigned<uint64_t>(text, end, radix);
}

int32_t strtoi32(const char* text, const char** end, int radix) {
  return ParseSigned<int32_t>(text, end, radix);
}

int64_t strtoi64(const char* text, const char** end, int radix) {
  return ParseSigned<int64_t>(text, end, radix);
}

bool knumber(const char* text, uint64_t& value, uint64_t percentage_base, bool allow_letters,
             bool fail_on_bad_character, const char** next) {
  value = 0;
  if (text == nullptr) return true;
  while (IsAsciiSpace(*text)) ++text;
  if (*text == '\0') SetPosition(next, text);

  const bool hexadecimal = text[0] == '0' && text[1] == 'x';
  const int radix = hexadecimal ? 16 : 10;
  if (hexadecimal) text += 2;
  if (DigitValue(*text, radix) < 0 || !ReadDigits(text, radix, value)) return false;

  const uint64_t multiplier = allow_letters ? SizeUnitFactor(*text) : 0;
  if (multiplier != 0) {
    if (__builtin_mul_overflow(value, multiplier, &value)) return false;
  } else if (percentage_base != 0 && (*text == '%' || AsciiToLower(*text) == 'p')) {
    if (value > kWholeInPercent || __builtin_mul_overflow(value, percentage_base, &value))
      return false;
    value /= kWholeInPercent;
  } else {
    SetPosition(next, text);
    return *text == '\0' || !fail_on_bad_character;
  }
  SetPosition(next, text + 1);
  return text[1] == '\0';
}

}  // namespace admintool
