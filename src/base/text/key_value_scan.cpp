// The scanners of key_value.h: where a key, a value and a header end.

#include <algorithm>

#include "base/text/ascii.h"
#include "base/text/brackets.h"
#include "base/text/key_value.h"
#include "base/text/trim.h"

namespace admintool {
namespace {

constexpr size_t npos = std::string_view::npos;
constexpr std::string_view kKeyEnds = "=#";
constexpr std::string_view kBetweenPairs = "; \t\n\v\f\r";
constexpr std::string_view kHeaderEnds = "=#({ \t\n\v\f\r";

// The server switches whose argument carries link options in brackets.
constexpr std::string_view kLinkSwitches[] = {"-x", "-xs", "-ec"};

// Where the quote that begins `text` is closed. Two quotes in a row close nothing.
size_t FindClosingQuote(std::string_view text) {
  const char quote = text.front();
  size_t at = text.find(quote, 1);
  while (at != npos && text.substr(at + 1).starts_with(quote)) at = text.find(quote, at + 2);
  return at;
}

a_parse_ret ScanQuotedValue(std::string_view& scan, std::string& value) {
  const size_t close = FindClosingQuote(scan);
  if (close == npos) return PARSE_MISSING_QUOTE;
  const std::string_view rest = TrimLeft(scan.substr(close + 1));
  if (!rest.empty() && rest.front() != ';') return PARSE_BAD_VALUE;

  value.reserve(close);  // growing would leave copies of a password behind
  for (size_t at = 1; at < close; at += scan[at] == scan.front() ? 2 : 1) value += scan[at];
  scan = rest.substr(rest.empty() ? 0 : 1);
  return PARSE_OK;
}

// The next two give the length of a value, or nothing if its brackets do not pair.

std::optional<size_t> LengthWithSuboptions(std::string_view text) {
  size_t at = 0;
  for (; at < text.size() && text[at] != ';'; ++at) {
    if (!IsOpeningBracket(text[at])) continue;
    at = FindPartner(text, at, ClosingBracket(text[at]));
    if (at == npos) return std::nullopt;
  }
  return at;
}

bool IsLinkSwitch(std::string_view word) {
  return std::ranges::any_of(kLinkSwitches,
                             [&](std::string_view name) { return EqualsIgnoreCase(word, name); });
}

std::optional<size_t> LengthOfStartLine(std::string_view text) {
  BracketStack brackets;
  bool tracking = false;  // whether this word is the argument of a link switch
  size_t word_start = 0;
  size_t at = 0;
  for (; at < text.size() && (text[at] != ';' || !brackets.empty()); ++at) {
    if (IsAsciiSpace(text[at])) {
      if (!brackets.empty()) return std::nullopt;
      if (at > word_start) tracking = IsLinkSwitch(text.substr(word_start, at - word_start));
      word_start = at + 1;
    } else if (tracking && at > word_start && !brackets.Step(text[at])) {
      return std::nullopt;
    }
  }
  if (!brackets.empty()) return std::nullopt;
  return at;
}

}  // namespace

a_parse_ret ParseKeyValueNextKey(std::string_view& scan, std::optional<std::string_view>& key) {
  key.reset();
  scan = TrimLeft(scan, kBetweenPairs);
  if (scan.empty()) return PARSE_OK;

  const size_t end = scan.find_first_of(kKeyEnds);
  if (end == npos) return PARSE_NO_EQUAL_SIGN;
  key = TrimRight(scan.substr(0, end), kSpaceOrTab);
  scan.remove_prefix(end + 1);
  return PARSE_OK;
}

a_parse_ret ParseKeyValueNextValue(std::string_view& scan, std::string& value, bool has_suboptions,
                                   bool is_start) {
  value.clear();
  scan = TrimLeft(scan);
  if (scan.starts_with('\'') || scan.starts_with('"')) return ScanQuotedValue(scan, value);

  const std::optional<size_t> length = is_start         ? LengthOfStartLine(scan)
                                       : has_suboptions ? LengthWithSuboptions(scan)
                                                        : std::min(scan.find(';'), scan.size());
  if (!length) return PARSE_BRACE_MISMATCH;
  value = TrimRight(scan.substr(0, *length), kSpaceOrTab);
  scan.remove_prefix(std::min(*length + 1, scan.size()));
  return PARSE_OK;
}

a_parse_ret ParseKeyValueHeader(std::string_view& scan, std::optional<std::string_view>& header) {
  header.reset();
  const std::string_view text = TrimLeft(scan);
  const std::string_view word = text.substr(0, text.find_first_of(kHeaderEnds));
  std::string_view rest = TrimRight(TrimLeft(text.substr(word.size())), kSpaceOrTab);

  if (!rest.empty()) {
    if (kKeyEnds.find(rest.front()) != npos) return PARSE_OK;
    if (!IsOpeningBracket(rest.front())) return PARSE_INVALID_HEADER;
    if (rest.back() != ClosingBracket(rest.front())) return PARSE_BRACE_MISMATCH;
    rest = rest.substr(1, rest.size() - 2);
  }
  header = word;
  scan = rest;
  return PARSE_OK;
}

}  // namespace admintool
