#include "config/options/tokenizer.h"

#include <string>

#include "base/text/brackets.h"
#include "base/text/trim.h"

namespace admintool {
namespace {

constexpr size_t npos = std::string_view::npos;

bool IsOneOf(char c, std::string_view set) { return set.find(c) != npos; }

// The closing character that pairs with `c`, if that is an opening one.
std::optional<char> PartnerOf(char c, std::string_view opening, std::string_view closing) {
  const size_t index = opening.find(c);
  if (index >= closing.size()) return std::nullopt;
  return closing[index];
}

TokenResult TokenFound(std::string_view rest) {
  return rest.empty() ? TokenResult::kEndOfText : TokenResult::kTerminated;
}

// Nothing if the token is not a quoted one after all.
std::optional<TokenResult> ScanQuoted(std::string_view& str, std::string_view& token,
                                      str_parse_info& info) {
  if (str.empty()) return std::nullopt;
  const std::optional<char> quote = PartnerOf(str.front(), info.open_quotes, info.close_quotes);
  if (!quote) return std::nullopt;
  const size_t close = str.find(*quote, 1);
  if (close == npos) return TokenResult::kUnclosed;

  const std::string_view rest = TrimLeft(str.substr(close + 1), info.skip_following);
  if (!rest.empty() && !IsOneOf(rest.front(), info.terminators)) return std::nullopt;
  info.quote_char = str.front();
  token = str.substr(1, close - 1);
  str = rest;
  return TokenFound(str);
}

TokenResult ScanPlain(std::string_view& str, std::string_view& token, str_parse_info& info) {
  size_t end = 0;
  for (; end < str.size() && !IsOneOf(str[end], info.terminators); ++end) {
    const std::optional<char> closing = PartnerOf(str[end], info.open_parens, info.close_parens);
    if (!closing) continue;
    if (info.paren_char == 0) info.paren_char = str[end];
    end = FindPartner(str, end, *closing);
    if (end == npos) return TokenResult::kUnclosed;
  }
  token = TrimRight(str.substr(0, end), info.skip_following);
  str.remove_prefix(end);
  return TokenFound(str);
}

}  // namespace

TokenResult StrParseGetNextToken(std::string_view& str, std::string_view& token,
                                 str_parse_info& info) {
  info.quote_char = info.paren_char = 0;
  token = {};
  str = TrimLeft(str, info.skip_preceding);
  if (const std::optional<TokenResult> result = ScanQuoted(str, token, info)) return *result;
  return ScanPlain(str, token, info);
}

TokenResult StrParseGetNameValuePair(std::string_view& str, std::string_view& name,
                                     std::optional<std::string_view>& value,
                                     str_parse_info& name_info, str_parse_info& value_info) {
  value.reset();
  // A name must also stop where the pair ends, or one without a value would swallow the next pair.
  const std::string terminators = std::string(name_info.terminators).append(value_info.terminators);
  str_parse_info combined = name_info;
  combined.terminators = terminators;
  const TokenResult name_result = StrParseGetNextToken(str, name, combined);
  name_info.quote_char = combined.quote_char;
  name_info.paren_char = combined.paren_char;
  if (name_result != TokenResult::kTerminated) return name_result;
  if (!IsOneOf(str.front(), name_info.terminators)) return TokenResult::kNoValue;

  str.remove_prefix(1);
  std::string_view token;
  const TokenResult result = StrParseGetNextToken(str, token, value_info);
  if (result != TokenResult::kUnclosed) value = token;
  return result;
}

std::optional<ValueWithSubList> StrParseDetachSubList(std::string_view str,
                                                      std::string_view open_parens,
                                                      std::string_view close_parens) {
  const size_t open = str.find_first_of(open_parens);
  if (open == npos) return ValueWithSubList{str, std::nullopt};
  const std::optional<char> closing = PartnerOf(str[open], open_parens, close_parens);
  const size_t close = closing ? FindPartner(str, open, *closing) : npos;
  if (close == npos) return std::nullopt;
  return ValueWithSubList{str.substr(0, open), str.substr(open + 1, close - open - 1)};
}

}  // namespace admintool
