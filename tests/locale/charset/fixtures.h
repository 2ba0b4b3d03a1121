/*
 * Gives the charset tests short lookups and a throwaway installation directory, to which
 * environment variables point while the object lives.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "locale/charset/converter/converter.h"
#include "locale/charset/ut_locale.h"
#include "support/temp_dir.h"

namespace admintool::test {

inline const CharsetInfo* Charset(const char* label) {
  return UTLocale::GetCharsetInfoFromLabel(label);
}

inline std::string Utf16(std::u16string_view text) {
  return {reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t)};
}

// An installation that holds only what a test puts there; at first, no ICU library.
class BareInstallation {
 public:
  void Add(std::string_view name, std::string_view contents) { WriteFile(root_ / name, contents); }

 private:
  // Declared first because the variable below needs its path; destruction runs in reverse, so the
  // directory goes last.
  TempDir root_;
  ScopedEnv root_variable_{"VQDIR16", root_.path()};
  ScopedEnv library_path_{"LD_LIBRARY_PATH", std::nullopt};
};

inline const UTLocale& LocaleWithoutIcu() {
  static const UTLocale locale = [] {
    // The installation lives only while the locale is constructed, so the locale must do its
    // library search in its constructor.
    const BareInstallation installation;
    return UTLocale();
  }();
  return locale;
}

}  // namespace admintool::test
