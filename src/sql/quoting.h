// The one place where names and values become SQL text. Prefer a host variable wherever the
// statement can take one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace admintool {

// Appends `text` between two `quote` characters, each one inside it doubled. That is all the
// quoting a name needs, and all a literal needs where a backslash is no escape.
void AppendQuoted(std::string& sql, std::string_view text, char quote);

// "name", with the double quotes inside it doubled.
std::string QuoteIdentifier(std::string_view name);

// "owner"."name"
std::string QuoteIdentifier(std::string_view owner, std::string_view name);

// 'text', with quotes and backslashes doubled and control bytes as \xHH. The text is in the
// operating system's character set, unless the 256 `attributes` of another are given.
std::string QuoteLiteral(std::string_view text, const uint8_t* attributes = nullptr);

// The same without the enclosing quotes.
std::string EscapeFileName(std::string_view filename);

// Each appends QuoteLiteral(text). The second keeps `dest` terminated, moves it to its terminator,
// and lowers `remaining` to match; it returns false if the literal had to be cut.
void DynBAppStrSingleQuoted(std::string& statement, std::string_view text);
bool StrCatSingleQuoted(char*& dest, size_t& remaining, std::string_view text);

}  // namespace admintool
