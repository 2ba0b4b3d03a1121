/*
 * Derives a language's number from its row's position in AllLanguages(), which works only for rows
 * of that table, and picks labels to show.
 */
#include "locale/charset/info/language_info.h"

namespace admintool {

ORV_LID LanguageInfo::orv_lid() const { return static_cast<ORV_LID>(this - AllLanguages().data()); }

const char* LanguageInfo::safe_label(const LanguageInfo* language, uint32_t standard) {
  if (!language) return "unknown";
  return standard == kIsoStandard ? language->iso_label() : language->hbx_label();
}

}  // namespace admintool
