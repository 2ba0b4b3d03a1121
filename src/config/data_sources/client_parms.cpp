#include "config/data_sources/client_parms.h"

#include <algorithm>

#include "base/os/environment.h"
#include "base/text/ascii.h"
#include "base/text/char_stepper.h"
#include "base/text/wipe.h"
#include "config/connection_strings/connect_string.h"
#include "config/connection_strings/cs_list.h"
#include "config/connection_strings/keyword_tables.h"
#include "config/data_sources/data_source.h"

namespace admintool {
namespace {

constexpr size_t kSqlConnectSize = 1024;
constexpr size_t kDerivedServerNameSize = 255;

constexpr size_t kCommaFormSlots[] = {client_key::kUserID, client_key::kPassword,
                                      client_key::kDatabaseFile, client_key::kConnectionName};

a_parse_ret ParseCommaForm(std::string_view rest, a_string_parms& sp) {
  if (!InitSizedStringParms(sp, client_key::kCount)) return PARSE_NO_MEM;
  sp.oldstyle = !rest.empty();
  for (const size_t slot : kCommaFormSlots) {
    if (slot != kCommaFormSlots[0] && !rest.empty()) rest.remove_prefix(1);  // the comma
    const std::string_view field = rest.substr(0, rest.find(','));
    sp.set(slot, field);
    rest.remove_prefix(field.size());
  }
  sp.set(client_key::kServerName,
         ParseDBName(sp.get(client_key::kDatabaseFile), kDerivedServerNameSize));
  if (rest.empty()) return PARSE_OK;
  sp.set_error_text(rest);
  return PARSE_BAD_VALUE;
}

a_parse_ret AddDataSource(a_string_parms& sp) {
  a_string_parms entries;
  bool using_dsn = false;
  const a_parse_ret result = parse_DSN_if_set(sp, entries, using_dsn);
  if (result == PARSE_OK) {
    sp.FillFrom(entries);
  } else {
    sp.set_error_text(entries.error_text());
  }
  return result;
}

a_parse_ret NormalizeEncryption(a_string_parms& sp) {
  const std::string& written = sp.get(client_key::kEncryption);
  std::string normal_form;
  const ScopedWipe wipe(normal_form);
  const a_parse_ret result = ParseEncryptionString(written, normal_form);
  if (result == PARSE_OK) {
    sp.set(client_key::kEncryption, normal_form);
  } else {
    sp.set_error_text(ValueForDisplay(client_key::kEncryption, written));
  }
  return result;
}

}  // namespace

a_parse_ret ParseDBClientStringParms(std::string_view string, a_string_parms& sp) {
  if (const a_parse_ret result = ParseStringParmsStringOnly(string, sp)) return result;
  if (const a_parse_ret result = AddSQLCONNECTDefaults(sp)) return result;
  if (const a_parse_ret result = AddDataSource(sp)) return result;
  return NormalizeEncryption(sp);
}

a_parse_ret ParseStringParmsStringOnly(std::string_view string, a_string_parms& sp) {
  const bool has_pairs = string.find_first_of("=#") != std::string_view::npos;
  return has_pairs ? ParseEngString(string, sp) : ParseCommaForm(string, sp);
}

a_parse_ret AddSQLCONNECTDefaults(a_string_parms& sp, bool respect_1st,
                                  std::vector<size_t>* key_order) {
  if (EqualsIgnoreCase(sp.get(client_key::kIgnoreSQLCONNECT), "YES")) return PARSE_OK;
  std::optional<std::string> text = ut_getenv("SQLCONNECT", kSqlConnectSize);
  if (!text) return PARSE_OK;
  const ScopedWipe wipe(*text);

  a_string_parms defaults;
  const KeyValueRules rules = {.parse_dbclient_opts = true, .respect_1st = respect_1st};
  const a_parse_ret result =
      ParseNewKeyValueString(*text, defaults, MapDBClientOptionTable, rules, key_order);
  if (result != PARSE_OK) {
    sp.set_error_text(defaults.error_text());
    return result;
  }

  const bool brings_data_source =
      !sp.has(client_key::kDataSourceName) && defaults.has(client_key::kDataSourceName);
  sp.FillFrom(defaults);
  return brings_data_source ? AddDataSource(sp) : PARSE_OK;
}

a_parse_ret parse_DSN_if_set(const a_string_parms& sp, a_string_parms& dsnsp, bool& using_dsn) {
  const bool is_file_dsn = !sp.has(client_key::kDataSourceName);
  const std::string& name =
      sp.get(is_file_dsn ? client_key::kFileDataSourceName : client_key::kDataSourceName);
  using_dsn = false;
  if (name.empty()) return PARSE_OK;

  const a_parse_ret result = ReadProfile(name, dsnsp, is_file_dsn, client_key::kCount);
  using_dsn = result == PARSE_OK;
  return result;
}

std::string ParseDBName(std::string_view name, size_t maxlen) {
  constexpr std::string_view kSeparators = "/:@\\";
  size_t start = 0;
  size_t end = name.size();
  for (size_t at = 0; at < name.size(); at += OsCharStepper().CharLength(name.substr(at))) {
    if (kSeparators.find(name[at]) != std::string_view::npos) {
      start = at + 1;
      end = name.size();
    } else if (name[at] == '.') {
      end = std::min(end, at);
    }
  }
  const size_t room = maxlen > 0 ? maxlen - 1 : 0;
  return std::string(name.substr(start, std::min(end - start, room)));
}

}  // namespace admintool
