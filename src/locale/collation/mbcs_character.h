// One character of up to four bytes, which knows its collation.
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

#include "locale/collation/collation.h"

namespace admintool {

// The collation must outlive the character. A character without bytes stands for the end of a text.
class an_mbcs_character {
 public:
  static constexpr size_t kMaxBytes = 4;

  // The first character of `text`.
  explicit an_mbcs_character(const UTCollation& collation, std::string_view text = {})
      : collation_(&collation) {
    set(text);
  }

  void set(std::string_view text) { length_ = collation_->copy_character(bytes_, text); }
  std::string_view bytes() const { return {bytes_, length_}; }
  size_t length() const { return length_; }
  bool empty() const { return length_ == 0; }

  bool is_alpha() const { return collation_->is_alpha(bytes()); }
  bool is_digit() const { return collation_->is_digit(bytes()); }
  bool is_alphanum() const { return collation_->is_alphanum(bytes()); }
  bool is_space() const { return collation_->is_space(bytes()); }

  // Both return the new length. Of a mapping to several characters the first is kept.
  size_t toupper();
  size_t tolower();

  // By the collation of the left side.
  std::weak_ordering operator<=>(const an_mbcs_character& other) const {
    return collation_->trancmp(bytes(), other.bytes()) <=> 0;
  }
  bool operator==(const an_mbcs_character& other) const { return std::is_eq(*this <=> other); }

  friend UTIStream& operator>>(UTIStream& input, an_mbcs_character& character);
  friend UTOStream& operator<<(UTOStream& output, const an_mbcs_character& character);

 private:
  const UTCollation* collation_;
  char bytes_[kMaxBytes] = {};
  uint8_t length_ = 0;
};

}  // namespace admintool
