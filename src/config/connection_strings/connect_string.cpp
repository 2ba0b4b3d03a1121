#include "config/connection_strings/connect_string.h"

#include <algorithm>

#include "base/text/ascii.h"
#include "base/text/brackets.h"
#include "base/text/trim.h"
#include "config/connection_strings/keyword_tables.h"

namespace admintool {
namespace {

constexpr char kQuote = '\'';
constexpr std::string_view kNeedQuotes = "'\";,= \f\n\r\t";

constexpr size_t kSecretSlots[] = {client_key::kPassword, client_key::kEncryptedPassword,
                                   client_key::kDatabaseKey, client_key::kNewPassword,
                                   client_key::kSecurityToken};

// The parser skips white space of any kind in front of a value.
bool NeedsQuotes(std::string_view value) {
  return value.find_first_of(kNeedQuotes) != std::string_view::npos || value.starts_with('\v');
}

bool HasUnclosedBracket(std::string_view value) {
  for (size_t at = 0; at < value.size(); ++at) {
    if (!IsOpeningBracket(value[at])) continue;
    at = FindPartner(value, at, ClosingBracket(value[at]));
    if (at == std::string_view::npos) return true;
  }
  return false;
}

// Under a key with sub-options, a bracket left open would swallow the pairs that follow.
bool NeedsQuotes(std::string_view key, std::string_view value) {
  const auto takes_suboptions = [&](const a_key_value_map& row) {
    return row.suboptions_allowed && row.HasName(key);
  };
  return NeedsQuotes(value) || (HasUnclosedBracket(value) &&
                                std::ranges::any_of(MapDataSourceOptionTable, takes_suboptions));
}

void AppendValue(std::string& text, std::string_view value, bool quoted) {
  if (!quoted) {
    text += value;
    return;
  }
  text += kQuote;
  for (const char c : value) text.append(c == kQuote ? 2 : 1, c);
  text += kQuote;
}

// Whether `rest` begins with the bracket that ends an item of a list.
bool EndsListItem(std::string_view rest) {
  if (!IsClosingBracket(rest.front())) return false;
  rest = TrimLeft(rest.substr(1));
  return rest.empty() || rest.front() == ',';
}

// The length of the sub-option value that begins `text`. The text need not be well formed, so in
// doubt this takes too much rather than too little.
size_t SuboptionLength(std::string_view text) {
  const char quote = text.starts_with('"') ? '"' : kQuote;
  const bool quoted = text.starts_with(quote);
  bool in_quotes = false;
  size_t depth = 0;
  size_t at = 0;
  for (; at < text.size(); ++at) {
    if (quoted && text[at] == quote) in_quotes = !in_quotes;
    if (in_quotes) continue;
    if (depth == 0 && (text[at] == ';' || EndsListItem(text.substr(at)))) break;
    if (IsOpeningBracket(text[at])) ++depth;
    if (IsClosingBracket(text[at]) && depth > 0) --depth;
  }
  return at;
}

std::string MaskIdentityPassword(std::string_view encryption) {
  const std::string_view key = MapTLSOptionTable[tls_key::kIdentityPassword].fullName;
  std::string shown;
  while (!encryption.empty()) {
    const std::string_view after_key =
        StartsWithIgnoreCase(encryption, key) ? TrimLeft(encryption.substr(key.size())) : "";
    if (after_key.starts_with('=') || after_key.starts_with('#')) {
      const std::string_view value = TrimLeft(after_key.substr(1));
      shown.append(encryption, 0, encryption.size() - value.size()).append(kMaskedValue);
      encryption = value.substr(SuboptionLength(value));
    } else {
      shown += encryption.front();
      encryption.remove_prefix(1);
    }
  }
  return shown;
}

a_string_parms ForDisplay(a_string_parms sp) {
  for (size_t slot = 0; slot < sp.num_strings(); ++slot) {
    if (sp.has(slot)) sp.set(slot, ValueForDisplay(slot, sp.get(slot)));
  }
  return sp;
}

std::string Build(const a_string_parms& sp, KeywordTable map, std::string_view separator = ";") {
  // Sized first, because a growing string leaves copies of passwords in freed memory.
  size_t length = 0;
  for (size_t slot = 0; slot < map.size(); ++slot) {
    if (!sp.has(slot)) continue;
    BuildConnectStringCalcLen(length, map[slot].PreferredName(), sp.get(slot), separator);
  }
  std::string text;
  text.reserve(length);
  for (size_t slot = 0; slot < map.size(); ++slot) {
    if (!sp.has(slot)) continue;
    BuildConnectStringAppend(text, map[slot].PreferredName(), sp.get(slot), separator);
  }
  return text;
}

}  // namespace

std::string build_connect_string(const a_string_parms& sp, KeywordTable map,
                                 std::string_view separator, bool remove_pwd) {
  return remove_pwd ? Build(ForDisplay(sp), map, separator) : Build(sp, map, separator);
}

std::string BuildConnectString(const a_string_parms& sp, bool remove_pwd) {
  return build_connect_string(sp, MapDBClientOptionTable, ";", remove_pwd);
}

std::string BuildODBCString(const a_string_parms& sp) { return Build(sp, MapODBCOptionTable); }
std::string BuildTLSString(const a_string_parms& sp) { return Build(sp, MapTLSOptionTable); }
std::string BuildTCPIPString(const a_string_parms& sp) { return Build(sp, MapTCPIPOptionTable); }
std::string BuildOracleString(const a_string_parms& sp) { return Build(sp, MapOracleOptionTable); }
std::string BuildDBTString(const a_string_parms& sp) { return Build(sp, MapDBTOptionTable, ","); }

std::string BuildAppInfoString(const a_string_parms& sp) {
  return Build(sp, MapAppInfoOptionTable);
}

void BuildConnectStringAppend(std::string& build_str, std::string_view key, std::string_view value,
                              std::string_view separator) {
  if (!build_str.empty()) build_str += separator;
  build_str.append(key).append("=");
  AppendValue(build_str, value, NeedsQuotes(key, value));
}

void BuildConnectStringAppendValue(std::string& build_str, std::string_view value) {
  AppendValue(build_str, value, NeedsQuotes(value));
}

void BuildConnectStringCalcLen(size_t& length, std::string_view key, std::string_view value,
                               std::string_view separator) {
  if (length > 0) length += separator.size();
  length += key.size() + 1 + value.size();
  if (NeedsQuotes(key, value)) length += 2 + std::ranges::count(value, kQuote);
}

std::string ValueForDisplay(size_t client_slot, std::string_view value) {
  if (client_slot == client_key::kEncryption) return MaskIdentityPassword(value);
  return std::string(std::ranges::count(kSecretSlots, client_slot) > 0 ? kMaskedValue : value);
}

}  // namespace admintool
