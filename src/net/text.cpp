#include "net/text.h"

#include "base/text/ascii.h"

namespace admintool {

uint32_t SSConvertAzToUL(std::string_view text) {
  uint32_t value = 0;
  for (size_t i = 0; i < text.size() && IsAsciiDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::string SSConvertBytesToHexString(ByteView bytes) {
  std::string text;
  for (const uint8_t byte : bytes) text += SSConvertUint32ToZeroPaddedHexString(2, byte);
  return text;
}

std::string SSConvertUint32ToZeroPaddedHexString(size_t size, uint32_t value) {
  std::string text(size, '0');
  for (size_t i = size; i-- > 0; value >>= 4) text[i] = kLowerHexDigits[value & 0xF];
  return text;
}

}  // namespace admintool
