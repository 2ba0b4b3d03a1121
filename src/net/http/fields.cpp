#include "net/http/fields.h"

#include <algorithm>

#include "base/text/trim.h"

namespace admintool {
namespace {

std::string_view TakeUntil(std::string_view& text, std::string_view stops) {
  const std::string_view taken = text.substr(0, text.find_first_of(stops));
  text.remove_prefix(taken.size());
  return Trim(taken);
}

std::optional<std::string> TakeQuoted(std::string_view& text, Backslash backslash) {
  std::string value;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '"') {
      text.remove_prefix(i + 1);
      return value;
    }
    if (text[i] == '\\' && backslash == Backslash::kEscapes && i + 1 < text.size()) ++i;
    value += text[i];
  }
  return std::nullopt;
}

}  // namespace

std::optional<HeaderField> TakeField(std::string_view& text, std::string_view separators,
                                     Backslash backslash) {
  HeaderField field{TakeUntil(text, std::string(separators) + '=')};
  if (text.starts_with('=')) {
    text = TrimLeft(text.substr(1));
    if (!text.starts_with('"')) {
      field.value = TakeUntil(text, separators);
    } else {
      field.value = TakeQuoted(text, backslash);
      if (!field.value || !TakeUntil(text, separators).empty()) return std::nullopt;
    }
  }
  if (!text.empty()) field.separator = text.front();
  text = TrimLeft(text.substr(std::min<size_t>(text.size(), 1)));
  return field;
}

std::string QuoteField(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace admintool
