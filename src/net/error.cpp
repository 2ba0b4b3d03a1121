#include "net/error.h"

#include <algorithm>
#include <new>
#include <optional>

#include "locale/messages/lang_string.h"
#include "messages/net.h"

namespace admintool {
namespace {

struct CodeRange {
  ss_error_code first;
  ss_error_code last;
  uint32_t first_message;
};

constexpr CodeRange kMessageRanges[] = {
    {0, 21, 4000},    {24, 26, 4024},   {33, 44, 4033},   {48, 54, 4048},
    {57, 57, 4057},   {58, 70, 4060},   {71, 71, 4059},   {72, 72, 4058},
    {73, 73, 4074},   {74, 74, 4073},   {75, 89, 4075},   {200, 238, 4090},
    {240, 245, 4130}, {248, 261, 4138}, {263, 266, 4153}, {277, 289, 4157},
};

std::optional<uint32_t> MessageOf(ss_error_code code) {
  for (const CodeRange& range : kMessageRanges) {
    if (code >= range.first && code <= range.last) return range.first_message + code - range.first;
  }
  return std::nullopt;
}

}  // namespace

void CSSError::Set(ss_error_code code, int32_t sys_err, int64_t parm) {
  Set(code, sys_err, std::to_string(parm));
}

void CSSError::Set(ss_error_code code, int32_t sys_err, int parm1, int parm2, int parm3,
                   int parm4) {
  // Numbers this short need no allocation.
  const std::string texts[] = {std::to_string(parm1), std::to_string(parm2), std::to_string(parm3),
                               std::to_string(parm4)};
  const std::string_view parms[] = {texts[0], texts[1], texts[2], texts[3]};
  Record(code, sys_err, parms);
}

void CSSError::Record(ss_error_code code, int32_t sys_err,
                      std::span<const std::string_view> parms) {
  if (IsSet()) return;
  _code = code;
  _system_code = sys_err;
  try {
    _parms.assign(parms.begin(), parms.end());
  } catch (const std::bad_alloc&) {
    _parms.clear();
  }
}

std::string CSSError::GetParms() const {
  std::string list;
  for (size_t i = 0; i < _parms.size(); ++i) list += (i > 0 ? "," : "") + _parms[i];
  return list;
}

std::string CSSError::CreateErrorString() const {
  return CreateErrorStringFromArray(_code, _system_code, _parms);
}

std::string CSSError::CreateErrorString(ss_error_code code, int32_t sys_err,
                                        std::string_view parm_list) {
  std::vector<std::string> parms;
  for (size_t start = 0; !parm_list.empty() && start <= parm_list.size();) {
    parms.emplace_back(parm_list.substr(start, parm_list.find(',', start) - start));
    start += parms.back().size() + 1;
  }
  return CreateErrorStringFromArray(code, sys_err, parms);
}

std::string CSSError::CreateErrorStringFromArray(ss_error_code code, int32_t sys_err,
                                                 std::span<const std::string> parms) {
  MessageArg arguments[kMaxParms];
  std::ranges::copy(parms.first(std::min(parms.size(), kMaxParms)), arguments);
  const std::optional<uint32_t> message = MessageOf(code);
  std::string text = message ? OSLangString.VFormat(*message, arguments)
                             : OSLangString.Format(msg::kStreamUnknownError, code);
  if (sys_err != 0) text += OSLangString.Format(msg::kStreamSystemCode, sys_err, sys_err);
  return text;
}

}  // namespace admintool
