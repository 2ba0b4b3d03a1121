// The text of a collation definition file (docs/collation-definitions.md).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "locale/charset/info/packed_order.h"

namespace admintool {

// What a collation is called, here and in other systems.
struct a_collation_mapping {
  std::string _orv_label;
  std::string _name;
  std::string _charset_label;
  std::string _so_case;
  std::string _so_caseless;
  std::string _jdk_label;
};

struct DefinitionStyle {
  bool include_empty = false;     // sort positions without a character get a line too
  bool hex_for_extended = false;  // for the bytes above 127
};

std::string CollationDefinition(const a_collation_mapping& names,
                                const a_packed_collation_order& order, DefinitionStyle style);

// ---- Reading ----

void SkipSpaces(std::string_view& text);

// Takes one character token, and the white space around it, off the front of `text`. Gives its
// code, or -1 at the end and for a malformed token.
int ScanChar(std::string_view& text, std::string_view& token);

// The position of the ")" that closes a bracket opened before `text`, or else its size.
size_t FindEndBracket(std::string_view text);

}  // namespace admintool
