#include "config/options/value_parsers.h"

#include <charconv>
#include <limits>

#include "base/text/ascii.h"
#include "base/text/size_unit.h"
#include "base/text/trim.h"

namespace admintool {
namespace {

constexpr uint32_t kMinute = 60;
constexpr uint32_t kHour = 60 * kMinute;
constexpr uint32_t kDay = 24 * kHour;

template <typename T>
bool Overflowed(T& value) {
  value = std::numeric_limits<T>::max();
  return false;
}

// Takes the digits off the front of `text`.
template <typename T>
bool TakeNumber(std::string_view& text, T& value) {
  value = 0;
  if (text.empty() || !IsAsciiDigit(text.front())) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  text.remove_prefix(end - text.data());
  return error == std::errc() || Overflowed(value);
}

// A factor of 0 stands for an unknown unit.
template <typename T>
bool Scale(T& value, uint32_t factor) {
  return factor != 0 && (!__builtin_mul_overflow(value, factor, &value) || Overflowed(value));
}

// The seconds of the unit that begins `rest`, or 0.
uint32_t TimeUnitFactor(std::string_view rest) {
  switch (rest.empty() ? 'm' : AsciiToLower(rest.front())) {
    case 's':
      return 1;
    case 'm':
      return kMinute;
    case 'h':
      return kHour;
    case 'd':
      return kDay;
    default:
      return 0;
  }
}

template <typename T>
bool ParseSize(std::string_view text, T& value) {
  text = TrimLeft(text);
  if (!TakeNumber(text, value) || value == std::numeric_limits<T>::max()) return false;
  return text.empty() || (text.size() == 1 && Scale(value, SizeUnitFactor(text.front())));
}

}  // namespace

bool ParseMemoryValue(std::string_view str, uint32_t& value) { return ParseSize(str, value); }
bool ParseBigMemoryValue(std::string_view str, uint64_t& value) { return ParseSize(str, value); }

bool ParsePercentValue(std::string_view str, int32_t& value) {
  str = TrimLeft(str);
  return TakeNumber(str, value) && EqualsIgnoreCase(str, "p");
}

bool ParseTimeValue(std::string_view str, uint32_t& value) {
  str = TrimLeft(str);
  return TakeNumber(str, value) && Scale(value, TimeUnitFactor(str));
}

bool ParseTimeValue_MultiFormat(std::string_view str, int32_t& value) {
  value = 0;
  do {
    int32_t seconds = 0;
    const bool good = TakeNumber(str, seconds) && Scale(seconds, TimeUnitFactor(str));
    if (__builtin_add_overflow(value, seconds, &value)) return Overflowed(value);
    if (!good) return false;
    if (!str.empty()) str.remove_prefix(1);
  } while (!str.empty());
  return true;
}

}  // namespace admintool
