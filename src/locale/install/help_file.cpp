// LS_FindHelpFile, apart from the rest of the search because it needs the language tables and the
// message formatter, which themselves search for files.
#include <array>

#include "base/paths/path.h"
#include "locale/charset/info/language_info.h"
#include "locale/charset/ut_locale.h"
#include "locale/install/search.h"
#include "locale/messages/format.h"

namespace admintool {
namespace {

std::string WithLanguage(std::string_view format, const char* language) {
  std::array<char, kMaxPathLength + 1> name;
  return {name.data(), FormatMiscStr(name, format, language)};
}

}  // namespace

std::string LS_FindHelpFile(std::span<const char* const> help_specs) {
  const char* language = UTLocale::FindOSLanguage()->iso_label();
  for (const char* format : help_specs) {
    if (format == nullptr) break;
    std::string name = WithLanguage(format, language);
    // The formatter fills in only the last place of an argument that is named twice.
    if (name.find("%1") != std::string::npos) name = WithLanguage(name, language);
    if (std::string path = LS_QualifyQuenFile(kSettingsFile, name); !path.empty()) return path;
  }
  return {};
}

}  // namespace admintool
