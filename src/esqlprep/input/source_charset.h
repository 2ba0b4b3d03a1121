#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "locale/collation/collation.h"

namespace admintool::esqlprep {

// The character set of the input: where its characters end, and which are letters and digits.
class SourceCharset {
 public:
  // That of the collation with this label; if there is none, that of the operating system's.
  explicit SourceCharset(std::string_view collation_label);

  std::string_view collation_label() const { return collation_label_; }

  bool IsAlpha(char first_byte) const { return order_.is_alpha({&first_byte, 1}); }
  bool IsDigit(char first_byte) const { return order_.is_digit({&first_byte, 1}); }

  // The bytes of the character at `text`, of which at most `limit` can be read, if no terminator
  // comes first. A character that is cut short ends before the byte that cannot be part of it, so
  // that text in another character set does not hide a quote or a line end.
  size_t CharLength(const char* text, size_t limit = kLongestCharacter) const {
    const size_t announced = lengths_[static_cast<uint8_t>(*text)];
    size_t length = 1;
    while (length < announced && length < limit && CanFollowLead(text[length])) ++length;
    return length;
  }
  std::string_view FirstChar(std::string_view text) const {
    return text.substr(0, CharLength(text.data(), text.size()));
  }

  // At most `count` characters from the start of the text.
  std::string_view Left(std::string_view text, size_t count) const;

  // The text with each byte of a multibyte character as "\xNN". In a `c_string` the literal is
  // closed and reopened behind the escapes, which would otherwise run on into a digit.
  std::string PPTranExpand(std::string_view text, bool c_string) const;

 private:
  static constexpr size_t kLongestCharacter = 4;

  bool CanFollowLead(char byte) const;

  UTCollation order_;
  std::string_view collation_label_;
  std::array<uint8_t, kByteValues> lengths_;
  bool ascii_can_follow_lead_;
};

}  // namespace admintool::esqlprep
