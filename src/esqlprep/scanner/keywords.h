// The keywords of SQL, which match in any case.
#pragma once

#include <string_view>

namespace admintool::esqlprep {

class SourceCharset;

inline constexpr int kFirstKeyword = 256;

inline constexpr std::string_view SQL_Tokens[] = {
#include "esqlprep/scanner/keywords.inc"
};

// The token number of a keyword in lower case. Any other word does not compile.
consteval int Keyword(std::string_view word) {
  int row = 0;
  while (SQL_Tokens[row] != word) ++row;
  return kFirstKeyword + row;
}

// The keyword's token number, or token::kIdentifier.
int find_token(std::string_view word);
bool is_token(std::string_view word);

// Whether a name is safe in SQL only between double quotes.
bool needs_quotes(const SourceCharset& charset, std::string_view name);

}  // namespace admintool::esqlprep
