#include "tools/collate/definition.h"

#include <algorithm>
#include <charconv>

#include "base/function_ref.h"
#include "base/text/ascii.h"
#include "base/text/bounded.h"
#include "base/text/trim.h"

namespace admintool {
namespace {

constexpr unsigned kDelete = 0x7F;
constexpr unsigned kLastCode = 0xFF;
constexpr size_t kMaxCharacterSize = 4;
constexpr size_t kNumberSize = sizeof "\\d255:";

std::string Header(const a_collation_mapping& names) {
  std::string line = "Collation " + names._orv_label;
  for (const std::string* field : {&names._name, &names._charset_label, &names._so_case,
                                   &names._so_caseless, &names._jdk_label}) {
    line += " (" + *field + ')';
  }
  return line + "\n%" + std::string(line.size() - 1, '=') + '\n';
}

std::string Hex(unsigned code, std::string_view digits) {
  return std::string("\\x") + digits[code / 16] + digits[code % 16];
}

std::string Character(unsigned code, DefinitionStyle style) {
  const auto c = static_cast<char>(code);
  if (std::string_view(" ',:\\").find(c) != std::string_view::npos) return {' ', '\'', c, '\''};
  const bool in_hex = code < ' ' || code == kDelete || code == kLastCode ||
                      (code >= kAsciiValues && style.hex_for_extended);
  return in_hex ? ' ' + Hex(code, kUpperHexDigits) : std::string{' ', c};
}

std::string CharactersAt(unsigned position, const a_packed_collation_order& order,
                         DefinitionStyle style) {
  std::string text;
  for (unsigned code = 0; code < kByteValues; ++code) {
    if (order.sensitive[code] != position) continue;
    if (!text.empty()) text += ',';
    text += Character(code, style);
    if (order.tolower[code] != code || order.toupper[code] != code) {
      text += Character(order.tolower[code], style) + Character(order.toupper[code], style);
    }
  }
  return text;
}

std::string SortOrder(const a_packed_collation_order& order, DefinitionStyle style) {
  std::string text;
  bool follows_a_line = false;
  for (unsigned position = 0; position < kByteValues; ++position) {
    const std::string characters = CharactersAt(position, order, style);
    const bool has_line = !characters.empty() || style.include_empty;
    if (has_line) {
      char label[kNumberSize] = "     :";
      if (!follows_a_line) ut_snprintf(label, sizeof label, "\\d%03u:", position);
      text += label + characters + '\n';
    }
    follows_a_line = has_line;
  }
  return text;
}

std::string Ranges(FunctionRef<bool(unsigned code)> belongs) {
  std::string text;
  for (unsigned code = 0; code < kByteValues; ++code) {
    if (!belongs(code)) continue;
    const unsigned first = code;
    while (code < kLastCode && belongs(code + 1)) ++code;
    if (!text.empty()) text += ',';
    text += Hex(first, kLowerHexDigits);
    if (code != first) text += '-' + Hex(code, kLowerHexDigits);
  }
  return text;
}

std::string Encodings(const a_packed_collation_order& order) {
  std::string text = "\nEncodings:\n";
  std::string following;
  for (size_t size = 1; size <= kMaxCharacterSize; ++size, following += "[\\x00-\\xff]") {
    const std::string first = Ranges([&](unsigned c) { return order.character_size(c) == size; });
    if (!first.empty()) text.append("    [").append(first).append("]").append(following) += '\n';
  }
  return text;
}

std::string Properties(const a_packed_collation_order& order) {
  const auto line = [&](const std::string& name, uint8_t attribute) {
    return "    " + name + " [" +
           Ranges([&](unsigned code) { return (order.flags[code] & attribute) != 0; }) + "]\n";
  };
  return "\nProperties:\n" + line("space:", char_attribute::kSpace) +
         line("digit:", char_attribute::kDigit) + line("alpha:", char_attribute::kLetter);
}

struct Token {
  int code = -1;
  size_t length = 1;
};

Token ReadEscape(std::string_view text) {
  constexpr size_t kPrefix = 2, kHexLength = 4;
  const bool is_hex = text.starts_with("\\x");
  if (!is_hex && !text.starts_with("\\d")) return {};
  if (is_hex) text = text.substr(0, kHexLength);
  uint8_t code = 0;
  const auto [end, error] =
      std::from_chars(text.data() + kPrefix, text.data() + text.size(), code, is_hex ? 16 : 10);
  const size_t length = end - text.data();
  const bool valid = error == std::errc() && (!is_hex || length == kHexLength);
  return {valid ? code : -1, length};
}

Token ReadToken(std::string_view text) {
  constexpr size_t kQuotedLength = 3;
  if (text.empty()) return {-1, 0};
  if (text[0] == '\\') return ReadEscape(text);
  if (text[0] != '\'') return {static_cast<uint8_t>(text[0])};
  if (text.size() < kQuotedLength || text[2] != '\'') return {};
  return {static_cast<uint8_t>(text[1]), kQuotedLength};
}

}  // namespace

std::string CollationDefinition(const a_collation_mapping& names,
                                const a_packed_collation_order& order, DefinitionStyle style) {
  return Header(names) + SortOrder(order, style) + Encodings(order) + Properties(order);
}

void SkipSpaces(std::string_view& text) { text = TrimLeft(text); }

int ScanChar(std::string_view& text, std::string_view& token) {
  SkipSpaces(text);
  const Token found = ReadToken(text);
  token = text.substr(0, found.length);
  text.remove_prefix(found.length);
  SkipSpaces(text);
  return found.code;
}

size_t FindEndBracket(std::string_view text) {
  int depth = 1;
  const auto closes = [&](char c) { return (depth += (c == '(') - (c == ')')) == 0; };
  return std::ranges::find_if(text, closes) - text.begin();
}

}  // namespace admintool
