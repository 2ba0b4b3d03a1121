// Stepping over multibyte characters, for scanners that must not take a trail byte for a "/", a
// "." or a quote. The character sets themselves live higher up and implement this interface.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace admintool {

class CharStepper {
 public:
  // How many more bytes belong to the character that begins with `lead`.
  virtual unsigned nbytes_following(unsigned char lead) const = 0;

  // The bytes of the first character of a non-empty text; a cut character ends with the text.
  std::size_t CharLength(std::string_view text) const {
    const std::size_t length = 1 + nbytes_following(static_cast<unsigned char>(text.front()));
    return std::min(length, text.size());
  }

  // The bytes of the longest beginning of `text` that holds whole characters only and at most
  // `limit` bytes.
  std::size_t WholeCharsWithin(std::string_view text, std::size_t limit) const {
    std::size_t length = 0;
    while (length < text.size()) {
      const std::size_t next = CharLength(text.substr(length));
      if (length + next > limit) break;
      length += next;
    }
    return length;
  }

 protected:
  // Never destroyed through the interface, so an implementation can be a constant-initialized
  // global.
  ~CharStepper() = default;
};

// Takes every byte for a whole character.
const CharStepper& SingleByteStepper();

// The operating system's character set; single-byte until the locale services have started.
const CharStepper& OsCharStepper();

// Installs the stepper that OsCharStepper returns; null goes back to single bytes. The stepper
// must outlive every use.
void SetOsCharStepper(const CharStepper* stepper);

}  // namespace admintool
