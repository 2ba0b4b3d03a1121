// Small conversions between numbers and text.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace admintool {

// The value of the leading decimal digits, modulo 2^32; 0 when there are none.
uint32_t SSConvertAzToUL(std::string_view text);

// In lower case. The second gives exactly `size` digits, dropping high ones or adding zeros.
std::string SSConvertBytesToHexString(ByteView bytes);
std::string SSConvertUint32ToZeroPaddedHexString(size_t size, uint32_t value);

// A number that fills the whole text and fits its type.
template <std::unsigned_integral T>
std::optional<T> ParseWholeNumber(std::string_view text, int radix = 10) {
  T number = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), number, radix);
  if (error != std::errc() || stop != text.data() + text.size()) return std::nullopt;
  return number;
}

// "byte" or "bytes", for traces.
constexpr const char* ByteUnit(size_t count) { return count == 1 ? "byte" : "bytes"; }

}  // namespace admintool
