#include "config/connection_strings/cs_list.h"

#include <algorithm>
#include <new>

#include "base/text/brackets.h"
#include "base/text/trim.h"
#include "base/text/wipe.h"

namespace admintool {
namespace {

// Takes the bracketed options off the front of `rest`, and the white space behind them.
a_parse_ret ScanOptions(std::string_view& rest, std::string_view& options) {
  if (rest.find(ClosingBracket(rest.front())) == std::string_view::npos) {
    return PARSE_BRACE_MISMATCH;
  }
  BracketStack brackets;
  size_t end = 0;
  for (; end < rest.size(); ++end) {
    if (!brackets.Step(rest[end])) return PARSE_BRACE_MISMATCH;
    if (brackets.empty()) break;
  }
  // Brackets that are still open end with the text.
  options = rest.substr(1, end - 1);
  rest = TrimLeft(rest.substr(std::min(end + 1, rest.size())));
  return rest.empty() || rest.front() == ',' ? PARSE_OK : PARSE_MISSING_COMMA;
}

// Takes one item and the delimiter behind it off the front of `rest`.
a_parse_ret ScanItem(std::string_view& rest, std::string_view delims, a_cs_list_element& item) {
  const std::string_view type = rest.substr(0, rest.find_first_of(delims));
  item.type = TrimRight(type);
  rest.remove_prefix(type.size());
  if (rest.empty()) return PARSE_OK;
  if (IsClosingBracket(rest.front())) return PARSE_BRACE_MISMATCH;

  if (IsOpeningBracket(rest.front())) {
    std::string_view options;
    if (const a_parse_ret result = ScanOptions(rest, options)) return result;
    item.options = options;
  }
  if (!rest.empty()) rest.remove_prefix(1);
  return PARSE_OK;
}

}  // namespace

a_parse_ret ParseCSListString(std::string_view optStr, a_cs_list_element_list& list,
                              std::string_view delims) {
  try {
    for (std::string_view rest = TrimLeft(optStr); !rest.empty(); rest = TrimLeft(rest)) {
      a_cs_list_element item;
      if (const a_parse_ret result = ScanItem(rest, delims, item)) return result;
      list.push_back(std::move(item));
    }
    return PARSE_OK;
  } catch (const std::bad_alloc&) {
    return PARSE_NO_MEM;
  }
}

std::string BuildCSListString(const a_cs_list_element_list& list) {
  std::string text;
  for (const a_cs_list_element& item : list) {
    if (&item != &list.front()) text += ',';
    text += item.type;
    if (item.options) text.append("{").append(*item.options).append("}");
  }
  return text;
}

void ClearCSList(a_cs_list_element_list& list) {
  for (a_cs_list_element& item : list) {
    if (item.options) Wipe(*item.options);
  }
  list.clear();
}

a_parse_ret ParseEncryptionString(std::string_view string, std::string& normal_form) {
  a_cs_list_element_list list;
  const a_parse_ret result = ParseCSListString(string, list);
  normal_form = result == PARSE_OK ? BuildCSListString(list) : "";
  ClearCSList(list);
  return result;
}

}  // namespace admintool
