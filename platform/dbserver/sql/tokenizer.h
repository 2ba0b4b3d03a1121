// Cuts SQL text into tokens, and writes the tokens that need quoting.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbserver/types/status.h"

namespace dbserver {

// The bytes that begin a character whose next byte may look like a backslash or a bracket. Empty
// for UTF-8 and for single-byte character sets.
using LeadBytes = std::bitset<UINT8_MAX + 1>;

struct Token {
  enum class Kind : uint8_t {
    kEnd,
    kWord,
    kQuotedName,
    kString,
    kNationalString,
    kNumber,
    kBinary,
    kMarker,  // "?", ":?" or ":name"
    kSymbol,
  };

  Kind kind = Kind::kEnd;
  std::string_view source;
  // A word in lower case; what a quoted name, a string or a binary literal stands for; the name of
  // a marker, if it has one; otherwise the source.
  std::string value;
};

// The tokens point into `sql`. The last one is kEnd.
Result<std::vector<Token>> Tokenize(std::string_view sql, const LeadBytes& lead_bytes);

// Whether a word in lower case can only be used as a name when it is quoted.
bool IsReservedWord(std::string_view word);
bool NameNeedsQuotes(std::string_view name);

// The inverses of the tokenizer.
std::string QuoteName(std::string_view name, const LeadBytes& lead_bytes = {});
std::string QuoteString(std::string_view text, const LeadBytes& lead_bytes = {});

// Names are compared without regard to the case of ASCII letters.
std::string FoldName(std::string_view name);
bool SameName(std::string_view a, std::string_view b);

}  // namespace dbserver
