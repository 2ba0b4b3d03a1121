#include "sql/database_collation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/text/ascii.h"
#include "base/text/trim.h"
#include "locale/charset/info/collation_info.h"
#include "locale/charset/ut_locale.h"
#include "locale/collation/tailoring.h"
#include "sql/client/connection.h"

namespace admintool {
namespace {

constexpr size_t kWeightsOnly = offsetof(a_packed_collation_order, insensitive);
constexpr size_t kWithoutFlags = offsetof(a_packed_collation_order, flags);

uint8_t AsciiAttributes(char c) {
  if (IsAsciiSpace(c)) return char_attribute::kSpace;
  if (IsAsciiDigit(c)) return char_attribute::kDigit;
  return IsAsciiAlpha(c) ? char_attribute::kLetter : 0;
}

bool SaysYes(std::string_view text) { return text.starts_with('Y') || text == "On"; }

an_accent_sensitivity AccentSensitivity(const std::optional<std::string>& text, bool respect_case) {
  if (text && text->starts_with('F')) return ACCENT_SENSITIVE_FRENCH;
  return (text ? SaysYes(*text) : respect_case) ? ACCENT_SENSITIVE : ACCENT_INSENSITIVE;
}

// For a collation that does not itself name one.
const CharsetInfo* MappedCharset(sql::Connection& db) {
  uint32_t tables = 0;
  std::string cs_label, jdk_label;
  (void)db.Select({tables},
                  "SELECT COUNT(*)\n FROM SYS.SYSCATALOG\n WHERE tname = 'SYSCOLLATIONMAPPINGS'");
  if (tables > 0) {
    (void)db.Select({cs_label, jdk_label},
                    "SELECT cs_label, jdk_label\n FROM SYS.SYSINFO, SYS.SYSCOLLATIONMAPPINGS\n"
                    " WHERE collation_label = default_collation");
  }
  for (const std::string& label : {cs_label, jdk_label}) {
    if (const CharsetInfo* charset = UTLocale::GetCharsetInfoFromLabel(Trim(label))) return charset;
  }
  return UTLocale::AsciiCharset();
}

}  // namespace

std::optional<a_packed_collation_order> CompleteStoredOrder(ByteView stored) {
  a_packed_collation_order order;
  const size_t size = stored.size();
  if (size != 0 && size != kWeightsOnly && size != kWithoutFlags && size != sizeof order) {
    return std::nullopt;
  }
  for (size_t code = 0; code < kByteValues; ++code) {
    const auto c = static_cast<char>(code);
    order.sensitive[code] = c;
    order.tolower[code] = AsciiToLower(c);
    order.toupper[code] = AsciiToUpper(c);
    order.flags[code] = AsciiAttributes(c);
  }
  if (size != 0) std::memcpy(&order, stored.data(), size);
  for (size_t code = 0; size <= kWeightsOnly && code < kByteValues; ++code) {
    order.insensitive[code] = order.sensitive[order.toupper[code]];
  }
  return order;
}

std::unique_ptr<UTCollation> ut_load_collation(const UTLocale* locale, SQLCA& sqlca,
                                               bool* p_case_sensitive,
                                               a_packed_collation_order* cpypacked) {
  sql::Connection db(sqlca);
  std::vector<uint8_t> stored;
  std::string case_text, label;
  std::optional<std::string> accent_text;
  const sql::Status read = db.Select(
      {stored, case_text, label, accent_text},
      "SELECT collation_order, case_sensitivity, collation_label, db_property( 'AccentSensitive' )"
      "\n FROM SYS.SYSCOLLATION, SYS.SYSINFO\n WHERE collation_label = default_collation");
  const std::optional<a_packed_collation_order> order = CompleteStoredOrder(stored);
  if (!read.clean() || !order) return nullptr;

  const CollationInfo* info = UTLocale::GetCollationInfoFromLabel(Trim(label));
  const CharsetInfo* charset = info != nullptr ? info->required_charset() : nullptr;
  if (charset == nullptr) charset = MappedCharset(db);
  if (info == nullptr) info = UTLocale::GetCollationInfoFromLabel("C");

  const bool respect_case = SaysYes(case_text);
  const UTCollationTailoring tailoring(respect_case ? CASE_SENSITIVE : CASE_INSENSITIVE,
                                       AccentSensitivity(accent_text, respect_case));
  auto collation = std::make_unique<UTCollation>();
  collation->do_set_collation(locale, info, charset, stored.empty() ? nullptr : &*order, tailoring);
  if (p_case_sensitive != nullptr) *p_case_sensitive = respect_case;
  if (cpypacked != nullptr) *cpypacked = *order;
  return collation;
}

}  // namespace admintool
