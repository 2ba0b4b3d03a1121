#include "base/text/key_value.h"

#include <algorithm>
#include <new>

#include "base/text/ascii.h"
#include "base/text/number.h"
#include "base/text/trim.h"
#include "base/text/wipe.h"
#include "base/text/yes_no.h"

namespace admintool {
namespace {

// Reads the pairs of one string into a set.
class PairReader {
 public:
  PairReader(a_string_parms& sp, KeywordTable map, KeyValueRules rules,
             std::vector<size_t>* key_order)
      : sp_(sp), map_(map), rules_(rules), key_order_(key_order) {}

  a_parse_ret Read(std::string_view text) {
    scan_ = TrimRight(text, kSpaceOrTab);
    while (true) {
      std::optional<std::string_view> key;
      if (const a_parse_ret result = ParseKeyValueNextKey(scan_, key)) return Fail(result, scan_);
      if (!key) return PARSE_OK;
      if (const a_parse_ret result = ReadValueOf(*key)) return result;
    }
  }

 private:
  a_parse_ret ReadValueOf(std::string_view key) {
    const auto found = std::ranges::find_if(map_, [&](auto& row) { return row.HasName(key); });
    const bool known = found != map_.end();
    if (!known && !rules_.ignore_bad_keywords) return Fail(PARSE_BAD_KEYWORD, key);
    // The value of an ignored key is scanned by the rules of the row matched before it.
    if (known) slot_ = found - map_.begin();
    const a_key_value_map& row = map_[slot_];

    std::string written;
    const ScopedWipe wipe(written);
    const a_parse_ret result =
        ParseKeyValueNextValue(scan_, written, row.suboptions_allowed, IsClientRow("StartLine"));
    if (result != PARSE_OK) return Fail(result, key);
    if (!known) return PARSE_OK;

    const std::optional<std::string_view> value =
        row.post_process_option ? row.post_process_option(written) : std::string_view(written);
    if (!value) return Fail(PARSE_BAD_VALUE, written);
    Store(IsClientRow("ServerName") ? value->substr(0, kMaxServerName) : *value);
    return PARSE_OK;
  }

  void Store(std::string_view value) {
    if (value.empty()) return;
    if (!rules_.respect_1st || !sp_.has(slot_)) sp_.set(slot_, value);
    if (key_order_ && std::ranges::count(*key_order_, slot_) == 0) key_order_->push_back(slot_);
  }

  bool IsClientRow(std::string_view name) const {
    return rules_.parse_dbclient_opts && map_[slot_].fullName == name;
  }

  a_parse_ret Fail(a_parse_ret code, std::string_view offending_text) {
    sp_.set_error_text(offending_text);
    return code;
  }

  a_string_parms& sp_;
  const KeywordTable map_;
  const KeyValueRules rules_;
  std::vector<size_t>* const key_order_;
  std::string_view scan_;
  size_t slot_ = 0;  // of the row matched last
};

}  // namespace

std::optional<std::string_view> post_process_yesno(std::string_view value) {
  const std::optional<bool> yes = ParseYesNo(value);
  if (!yes) return std::nullopt;
  return *yes ? "YES" : "NO";
}

std::optional<std::string_view> post_process_yesnoauto(std::string_view value) {
  return EqualsIgnoreCase(value, "AUTO") ? "AUTO" : post_process_yesno(value);
}

std::optional<std::string_view> post_process_nonneg_int(std::string_view value) {
  const std::string number(TrimLeft(value));
  uint64_t amount = 0;
  if (number.empty() || !IsAsciiDigit(number.front())) return std::nullopt;
  if (!knumber(number.c_str(), amount, /*percentage_base=*/0, /*allow_letters=*/true,
               /*fail_on_bad_character=*/true)) {
    return std::nullopt;
  }
  return value;
}

bool a_key_value_map::HasName(std::string_view key) const {
  const auto is_key = [&](std::string_view name) { return EqualsIgnoreCase(name, key); };
  return !key.empty() &&
         (is_key(fullName) || is_key(shortForm) || std::ranges::any_of(alternates, is_key));
}

a_string_parms& a_string_parms::operator=(a_string_parms other) noexcept {
  values_.swap(other.values_);
  error_text_.swap(other.error_text_);
  oldstyle = other.oldstyle;
  return *this;
}

a_string_parms::~a_string_parms() {
  for (std::string& value : values_) Wipe(value);
}

const std::string& a_string_parms::get(size_t slot) const {
  static const std::string kAbsent;
  return slot < values_.size() ? values_[slot] : kAbsent;
}

void a_string_parms::set(size_t slot, std::string_view value) {
  std::string copy(value);  // first, since `value` may be a view of the old one
  const ScopedWipe wipe(copy);
  Wipe(values_.at(slot));
  values_[slot].swap(copy);
}

void a_string_parms::FillFrom(const a_string_parms& defaults) {
  for (size_t slot = 0; slot < values_.size(); ++slot) {
    if (!has(slot) && defaults.has(slot)) set(slot, defaults.get(slot));
  }
}

void a_string_parms::set_error_text(std::string_view text) {
  error_text_ = text.substr(0, kMaxErrorText);
}

bool InitSizedStringParms(a_string_parms& sp, size_t size) {
  FreeStringParms(sp);
  try {
    sp = a_string_parms(size);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void FreeStringParms(a_string_parms& sp) { sp = {}; }

a_parse_ret ParseKeyValueString(std::string_view string, a_string_parms& sp, KeywordTable map,
                                KeyValueRules rules, std::vector<size_t>* key_order) {
  if (key_order) key_order->clear();
  try {
    return PairReader(sp, map, rules, key_order).Read(string);
  } catch (const std::bad_alloc&) {
    return PARSE_NO_MEM;
  }
}

a_parse_ret ParseNewKeyValueString(std::string_view string, a_string_parms& sp, KeywordTable map,
                                   KeyValueRules rules, std::vector<size_t>* key_order) {
  a_string_parms parsed;  // `string` may be a view of a value of `sp`
  const a_parse_ret result = InitSizedStringParms(parsed, map.size())
                                 ? ParseKeyValueString(string, parsed, map, rules, key_order)
                                 : PARSE_NO_MEM;
  sp = std::move(parsed);
  return result;
}

}  // namespace admintool
