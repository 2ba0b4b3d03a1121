// A tokenizer that is described by sets of characters. It takes text off the front of a view, and
// the tokens point into that text.
#pragma once

#include <optional>
#include <string_view>

namespace admintool {

struct str_parse_info {
  std::string_view skip_preceding;
  std::string_view skip_following;
  std::string_view terminators;
  // The nth closing character pairs with the nth opening one.
  std::string_view open_quotes;
  std::string_view close_quotes;
  std::string_view open_parens;
  std::string_view close_parens;

  // Set by a scan: the quote around the token and the first bracket in it, or 0.
  char quote_char = 0;
  char paren_char = 0;
};

constexpr str_parse_info StrParseInitInfo(
    std::string_view skip_preceding, std::string_view skip_following, std::string_view terminators,
    std::string_view open_quotes = {}, std::string_view close_quotes = {},
    std::string_view open_parens = {}, std::string_view close_parens = {}) {
  return {skip_preceding, skip_following, terminators, open_quotes,
          close_quotes,   open_parens,    close_parens};
}

enum class TokenResult {
  kTerminated = 0,  // the text now begins with the terminator: the caller steps over it
  kUnclosed = 1,    // a quote or a bracket is not closed
  kEndOfText = 2,   // the token used the text up
  kNoValue = 3,     // a name ended at a terminator of the value
};

TokenResult StrParseGetNextToken(std::string_view& str, std::string_view& token,
                                 str_parse_info& info);

// A name, one of its terminators, and a value. The result is that of the value's scan; if there is
// no value, that of the name's scan or kNoValue.
TokenResult StrParseGetNameValuePair(std::string_view& str, std::string_view& name,
                                     std::optional<std::string_view>& value,
                                     str_parse_info& name_info, str_parse_info& value_info);

struct ValueWithSubList {
  std::string_view value;
  std::optional<std::string_view> sub_list;
};

// Splits "value(sub-list)", ignoring what follows the brackets. Nothing if one is not closed.
std::optional<ValueWithSubList> StrParseDetachSubList(std::string_view str,
                                                      std::string_view open_parens,
                                                      std::string_view close_parens);

}  // namespace admintool
