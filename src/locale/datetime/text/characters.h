// What the date formatter and parsers need to know about characters. The answers come from a
// collation or, without one, from ASCII with case ignored.
#pragma once

#include <span>
#include <string_view>

#include "base/text/ascii.h"
#include "locale/collation/collation.h"

namespace admintool {

class DateCharacters {
 public:
  // Room for any one character, also after a change of case.
  static constexpr size_t kCharacterRoom = 8;

  explicit DateCharacters(const UTCollation* collation) : collation_(collation) {}

  const UTCollation* collation() const { return collation_; }

  static bool IsAscii(char byte) { return static_cast<unsigned char>(byte) < 0x80; }

  // The first character; empty for an empty text. No character set that a collation can have
  // begins a longer character with an ASCII byte.
  std::string_view First(std::string_view text) const {
    if (!collation_ || text.empty() || IsAscii(text.front())) return text.substr(0, 1);
    return collation_->first_character(text);
  }

  size_t Count(std::string_view text) const;
  // The first `count` characters of `text`, or all of it.
  std::string_view Prefix(std::string_view text, size_t count) const;

  bool StartsWithLetter(std::string_view text) const;
  bool StartsWithBlank(std::string_view text) const;

  // Maps the first character into `room`.
  std::string_view ToUpper(std::string_view text, std::span<char, kCharacterRoom> room) const;
  // Maps the whole text into `room`, cut to fit it.
  std::string_view MapCase(std::string_view text, bool upper, std::span<char> room) const;

  // How many bytes at the start of `text` agree with `name`, character by character.
  size_t Agreement(std::string_view name, std::string_view text) const;

  // Whether `text` begins with the whole of `name`.
  bool StartsWith(std::string_view text, std::string_view name) const;

 private:
  const UTCollation* collation_;
};

}  // namespace admintool
