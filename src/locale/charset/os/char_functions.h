// Case and character size by byte value in the operating system's character set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/text/char_stepper.h"
#include "locale/charset/info/packed_order.h"

namespace admintool {

// Until init() has run, no byte is a letter and each is a whole character. After it the table never
// changes, so any thread may read it.
class LS_CharFunctions final : public CharStepper {
 public:
  // Fills the table, once. Only the double-byte sets whose second bytes can look like ASCII get
  // lead bytes.
  void init();
  void fini() {}

  bool multibyte() const { return multibyte_; }

  unsigned nbytes_following(unsigned char lead) const override { return charSize(lead) - 1; }

  size_t charSize(uint8_t byte) const { return attributes_[byte].char_size; }
  bool isLeadByte(uint8_t byte) const { return charSize(byte) > 1; }
  const uint8_t* nextChar(const uint8_t* position) const { return position + charSize(*position); }

  // The start of the character that ends at `current`, stepping from the character at `start`.
  const uint8_t* prevChar(const uint8_t* start, const uint8_t* current) const;

  bool isAlpha(uint8_t byte) const { return attributes_[byte].char_upper != 0; }
  bool isLower(uint8_t byte) const { return isAlpha(byte) && attributes_[byte].char_lower == byte; }
  bool isUpper(uint8_t byte) const { return isAlpha(byte) && attributes_[byte].char_upper == byte; }
  uint8_t toLower(uint8_t byte) const {
    return isAlpha(byte) ? attributes_[byte].char_lower : byte;
  }
  uint8_t toUpper(uint8_t byte) const {
    return isAlpha(byte) ? attributes_[byte].char_upper : byte;
  }

 private:
  struct Attributes {
    uint8_t char_upper = 0;  // both 0 for what is not a letter
    uint8_t char_lower = 0;
    uint8_t char_size = 1;
  };

  std::array<Attributes, kByteValues> attributes_{};
  bool initialized_ = false;
  bool multibyte_ = false;
};

extern LS_CharFunctions LSCharFunctions;

}  // namespace admintool
