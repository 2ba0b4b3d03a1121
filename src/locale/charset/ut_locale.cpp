/*
 * Reads the operating system's character set and language once, at construction, and answers the
 * ICU queries from the binding it owns.
 */
#include "locale/charset/ut_locale.h"

#include "locale/charset/conversion_tables.h"
#include "locale/charset/icu/icu_binding.h"

namespace admintool {

UTLocale::UTLocale()
    : icu_(std::make_unique<UTICU>()),
      tables_(std::make_unique<ConversionTableCache>()),
      os_charset_info_(FindOSCharset(true)),
      true_os_charset_info_(FindOSCharset(false)),
      os_language_info_(FindOSLanguage(true)) {}

// unique_ptr needs the complete types here, which the header only declares.
UTLocale::~UTLocale() = default;

bool UTLocale::ICUIsSupported() const { return icu_->is_supported(); }

bool UTLocale::ICUVersionMismatch() const { return icu_->version_mismatch(); }

}  // namespace admintool
