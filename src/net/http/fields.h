#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace admintool {

// One name=value of a header, without the blanks around either and the quotes around the value.
struct HeaderField {
  std::string_view name;
  std::optional<std::string> value;  // nothing without "="
  char separator = 0;                // what ended the field; 0 at the end of the text
};

enum class Backslash { kLiteral, kEscapes };  // inside quotes

// Takes the next field, and the separator behind it, off the front of `text`. Nothing when a quote
// is not closed or is followed by more than blanks.
std::optional<HeaderField> TakeField(std::string_view& text, std::string_view separators,
                                     Backslash backslash);

// The text in double quotes, with quotes and backslashes escaped.
std::string QuoteField(std::string_view text);

}  // namespace admintool
