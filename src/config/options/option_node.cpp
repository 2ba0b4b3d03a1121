#include "config/options/option_node.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "base/text/ascii.h"
#include "base/text/size_unit.h"
#include "base/text/trim.h"
#include "base/text/wipe.h"
#include "base/text/yes_no.h"
#include "config/options/tokenizer.h"

namespace admintool {
namespace {

uint32_t Saturate(uint64_t number) { return std::min<uint64_t>(number, UINT32_MAX); }

// Takes a decimal, octal or hexadecimal number off the front of `text`, which a NUL must follow.
std::optional<uint32_t> TakeCNumber(std::string_view& text) {
  text = TrimLeft(text);
  if (text.empty() || !IsAsciiDigit(text.front())) return std::nullopt;
  char* end = nullptr;
  const uint64_t number = std::strtoull(text.data(), &end, 0);
  text.remove_prefix(end - text.data());
  return Saturate(number);
}

}  // namespace

OptionListNode::OptionListNode(std::string_view name, std::string_view value, char quote_char)
    : name_(name), value_(value), quote_char_(quote_char) {
  if (!name.starts_with('_')) flags_ |= kUnused;
  if (quote_char != 0) flags_ |= kQuoted;
}

OptionListNode::~OptionListNode() { Wipe(value_); }

bool OptionListNode::NameMatches(std::string_view name) const {
  return EqualsIgnoreCase(std::string_view(name_).substr(prefix_offset_), name);
}

bool OptionListNode::ApplyPrefix(std::string_view prefix) {
  const bool negative = prefix.starts_with('!');
  if (negative) prefix.remove_prefix(1);
  if (!StartsWithIgnoreCase(name_, prefix)) return false;
  if (const char next = name_[prefix.size()]; next != '_' && next != ':') return false;
  prefix_offset_ = prefix.size() + 1;
  flags_ |= negative ? kNegativePrefix : kPrefixed;
  return true;
}

OptionResult OptionListNode::GetValue(std::string_view& value) const {
  value = value_;
  return OptionResult::kOk;
}

OptionResult OptionListNode::GetValue(uint32_t& value, bool byte_size) const {
  std::string_view rest = value_;
  const std::optional<uint32_t> number = TakeCNumber(rest);
  uint64_t factor = 1;
  if (!rest.empty()) factor = byte_size && rest.size() == 1 ? SizeUnitFactor(rest.front()) : 0;
  if (!number || factor == 0) return OptionResult::kBadValue;
  value = Saturate(*number * factor);
  return OptionResult::kOk;
}

OptionResult OptionListNode::GetValue(bool& value) const {
  const std::optional<bool> yes = ParseYesNo(value_);
  if (!yes) return OptionResult::kBadValue;
  value = *yes;
  return OptionResult::kOk;
}

OptionResult OptionListNode::GetValue(uint32_t& low, uint32_t& high) const {
  std::string_view rest = value_;
  const std::optional<uint32_t> first = TakeCNumber(rest);
  std::optional<uint32_t> second = 0;
  if (rest.starts_with('-')) {
    rest.remove_prefix(1);
    second = TakeCNumber(rest);
  }
  if (!first || !second || !rest.empty()) return OptionResult::kBadValue;
  low = *first;
  high = *second;
  return OptionResult::kOk;
}

OptionResult OptionListNode::DetachSubList(std::string_view& base_value,
                                           std::string_view& sub_list) const {
  const std::optional<ValueWithSubList> parts = StrParseDetachSubList(value_, "({", ")}");
  if (!parts) return OptionResult::kSyntaxError;
  if (!parts->sub_list) return OptionResult::kNotFound;
  base_value = parts->value;
  sub_list = *parts->sub_list;
  return OptionResult::kOk;
}

}  // namespace admintool
