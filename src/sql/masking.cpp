#include "sql/masking.h"

#include <algorithm>

#include "base/text/ascii.h"
#include "config/connection_strings/connect_string.h"

namespace admintool {
namespace {

bool IsQuote(char c) { return c == '\'' || c == '"'; }

bool IsWordCharacter(char c) {
  return IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '_' || c == '@' || c == '$' || c == '#' ||
         static_cast<unsigned char>(c) > INT8_MAX;
}

size_t LengthThrough(std::string_view text, std::string_view end, size_t from) {
  const size_t position = text.find(end, from);
  return position == std::string_view::npos ? text.size() : position + end.size();
}

// The word, quoted text, comment or single other character that `text` begins with.
std::string_view FirstToken(std::string_view text) {
  size_t length = 1;
  if (IsQuote(text[0])) {
    length = 0;
    do {
      length = LengthThrough(text, text.substr(0, 1), length + 1);
    } while (length < text.size() && text[length] == text[0]);  // a doubled quote
  } else if (text.starts_with("--") || text.starts_with("//")) {
    length = LengthThrough(text, "\n", 2);
  } else if (text.starts_with("/*")) {
    length = LengthThrough(text, "*/", 2);
  } else if (IsWordCharacter(text[0])) {
    length = std::ranges::find_if_not(text, IsWordCharacter) - text.begin();
  }
  return text.substr(0, length);
}

// What the words so far say about the next token.
enum class Expecting { kNothing, kSecretLiteral, kBy, kPassword };

Expecting After(std::string_view word, Expecting before) {
  const auto is = [&](std::string_view other) { return EqualsIgnoreCase(word, other); };
  if (is("KEY") || is("PASSWORD") || is("@encryption_key")) return Expecting::kSecretLiteral;
  if (is("IDENTIFIED")) return Expecting::kBy;
  return before == Expecting::kBy && is("BY") ? Expecting::kPassword : Expecting::kNothing;
}

}  // namespace

std::string MaskSecrets(std::string_view statement) {
  std::string shown;
  Expecting expecting = Expecting::kNothing;
  while (!statement.empty()) {
    const std::string_view token = FirstToken(statement);
    statement.remove_prefix(token.size());
    const bool counts = IsQuote(token[0]) || IsWordCharacter(token[0]);
    if (!counts || EqualsIgnoreCase(token, "ENCRYPTED")) {
      shown += token;
      continue;
    }
    if (expecting == Expecting::kPassword ||
        (expecting == Expecting::kSecretLiteral && token[0] == '\'')) {
      shown.append("'").append(kMaskedValue).append("'");
    } else {
      shown += token;
    }
    expecting = After(token, expecting);
  }
  return shown;
}

}  // namespace admintool
