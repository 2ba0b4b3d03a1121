// A set of bytes, for scanners that step over every byte that does not concern them.
//
//   constexpr ByteSet kMarks("'\"-/");
//   for (size_t i = kMarks.Next(text, 0); i < text.size(); i = kMarks.Next(text, i + 1)) ...
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <string_view>

namespace admintool {

class ByteSet {
 public:
  constexpr explicit ByteSet(std::string_view bytes) {
    for (const char c : bytes) in_[static_cast<unsigned char>(c)] = true;
  }

  // Adds the bytes from `first` to `last`, both included.
  constexpr ByteSet& AddRange(unsigned char first, unsigned char last) {
    for (unsigned byte = first; byte <= last; ++byte) in_[byte] = true;
    return *this;
  }

  constexpr bool contains(char c) const { return in_[static_cast<unsigned char>(c)]; }

  // The first position at or after `from` whose byte is in the set, or the size of `text`.
  constexpr size_t Next(std::string_view text, size_t from) const {
    while (from < text.size() && !contains(text[from])) ++from;
    return from;
  }

 private:
  std::array<bool, size_t{1} << CHAR_BIT> in_{};
};

}  // namespace admintool
