// Pairing the round and curly brackets that enclose sub-options.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace admintool {

constexpr bool IsOpeningBracket(char c) { return c == '(' || c == '{'; }
constexpr bool IsClosingBracket(char c) { return c == ')' || c == '}'; }
constexpr char ClosingBracket(char opening) { return opening == '(' ? ')' : '}'; }

// Where the bracket at `open` is closed by `closing`, or npos. Only its own kind nests.
constexpr std::size_t FindPartner(std::string_view text, std::size_t open, char closing) {
  std::size_t depth = 1;
  for (std::size_t at = open + 1; at < text.size(); ++at) {
    if (text[at] == closing) {
      if (--depth == 0) return at;
    } else if (text[at] == text[open]) {
      ++depth;
    }
  }
  return std::string_view::npos;
}

// For texts in which both kinds nest.
class BracketStack {
 public:
  bool empty() const { return expected_.empty(); }

  // Takes the next character. False for a closing bracket that does not fit the last one opened.
  bool Step(char c) {
    if (IsOpeningBracket(c)) expected_ += ClosingBracket(c);
    if (!IsClosingBracket(c)) return true;
    if (!expected_.ends_with(c)) return false;
    expected_.pop_back();
    return true;
  }

 private:
  std::string expected_;
};

}  // namespace admintool
