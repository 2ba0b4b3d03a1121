#include "dsnadmin/switches.h"

#include <algorithm>

namespace admintool::dsnadmin {
namespace {

// Its value is a server's command line, which may well begin with a switch.
constexpr std::string_view kStartLineSwitch = "new_startline";

}  // namespace

SwitchMatch ProcessArgs(size_t& index, std::span<const std::string> arguments,
                        std::span<const _ParameterTable_def> table) {
  std::string_view text = arguments[index];
  if (text.starts_with('?')) return {SwitchMatch::kUsage};
  if (!text.starts_with('-')) return {SwitchMatch::kStray};
  text.remove_prefix(1);

  const auto row = std::ranges::find_if(table, [&](const _ParameterTable_def& candidate) {
    return candidate._argtype == P_NULL ? text == candidate._switch
                                        : text.starts_with(candidate._switch);
  });
  if (row == table.end()) return {SwitchMatch::kUnknown};
  if (row->_argtype == P_NULL) return {SwitchMatch::kMatched, row->_setrtn};

  std::string_view value = text.substr(row->_switch.size());
  if (value.empty()) {
    if (index + 1 == arguments.size()) return {SwitchMatch::kUsage};
    value = arguments[++index];
  }
  if (value.empty() && row->_argtype == P_STRING) return {SwitchMatch::kUsage};
  if (value.starts_with('-') && row->_switch != kStartLineSwitch) return {SwitchMatch::kUsage};
  return {SwitchMatch::kMatched, row->_setrtn, value};
}

}  // namespace admintool::dsnadmin
