// Opening converters and collators, where today's ICU differs from what callers were written for.
#include <icuext.h>
#include <unicode/ucnv_cb.h>
#include <unicode/uenum.h>
#include <unicode/uloc.h>

#include <string_view>

namespace {

struct RenamedConverter {
  const char* old_name;
  const char* name;
  std::string_view substitution = {};  // empty when it has not changed
};

constexpr RenamedConverter kRenamedConverters[] = {
    {"ibm-33722_P12A-1999", "ibm-33722_P12A_P12A-2009_U2"},
    {"ibm-970_P110-1995", "ibm-970_P110_P110-2006_U2"},
    {"ibm-1375_P100-2003", "ibm-1375_P100-2008"},
    {"macos-6-10.2", "macos-6_2-10.4"},
    {"windows-1256-2000", "ibm-9448_X100-2005", "?"},
};

constexpr char kSortTypeKeyword[] = "collation";

UConverter* OpenConverter(const char* name, UErrorCode* status) {
  for (const auto& [old_name, new_name, substitution] : kRenamedConverters) {
    // ICU's comparison ignores case and punctuation, so "MACOS_6_10.2" finds its entry too. A null
    // name matches nothing and goes on to ucnv_open, which takes it as the default converter.
    if (name == nullptr || ucnv_compareNames(name, old_name) != 0) continue;
    UConverter* converter = ucnv_open(new_name, status);
    if (!substitution.empty()) {
      // Does nothing if the opening failed, as ICU functions return at once on a failed status.
      ucnv_setSubstChars(converter, substitution.data(), substitution.size(), status);
    }
    return converter;
  }
  return ucnv_open(name, status);
}

// Today's ICU drops an unmappable character that is invisible, such as the soft hyphen, where
// callers count on one substitute for each.
void AlwaysSubstitute(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32,
                      UConverterCallbackReason reason, UErrorCode* status) {
  // The later reasons are reset, close and clone, where there is no character to replace.
  if (reason > UCNV_IRREGULAR) return;
  *status = U_ZERO_ERROR;
  // The status arrives holding the conversion error and has to be cleared first, or this call
  // would write nothing.
  ucnv_cbFromUWriteSub(args, 0, status);
}

// Looks only at what precedes the keywords: "@collation=phonebook" is the root,
// "de@collation=phonebook" is not. Null means the default locale, which need not be the root.
bool IsRootLocale(const char* locale) {
  if (locale == nullptr) return false;
  const std::string_view name = locale;
  const std::string_view base = name.substr(0, name.find('@'));
  return base.empty() || base == "root";
}

// ICU also says "using default" of a locale that it knows to need no tailoring, such as English.
bool IsKnownLocale(const char* locale, const UCollator* collator) {
  // Whoever asks for the root gets what was asked for. For other locales, ICU falling back as far
  // as the root shows that it knows nothing of them.
  UErrorCode status = U_ZERO_ERROR;
  return IsRootLocale(locale) ||
         !IsRootLocale(ucol_getLocaleByType(collator, ULOC_VALID_LOCALE, &status));
}

bool LacksSortType(const char* spec) {
  UErrorCode status = U_ZERO_ERROR;
  char wanted[ULOC_KEYWORDS_CAPACITY];
  if (uloc_getKeywordValue(spec, kSortTypeKeyword, wanted, sizeof wanted, &status) == 0) {
    return false;
  }
  // A value too long for `wanted` names no sort type, and may lack the terminator that the
  // comparison below needs.
  if (status != U_ZERO_ERROR) return true;

  // The `false` asks for all sort types of the locale, not just those in common use.
  UEnumeration* types = ucol_getKeywordValuesForLocale(kSortTypeKeyword, spec, false, &status);
  const char* type;
  do {
    type = uenum_next(types, nullptr, &status);
  } while (type != nullptr && std::string_view(type) != wanted);
  uenum_close(types);
  // `type` pointed into the closed enumeration, so only whether it is null may still be used. It
  // is null too if the listing failed.
  return type == nullptr;
}

// Tells three levels apart: no root collator gives the stub, a collator without the gb18030
// converter gives CE, and both give the full set.
an_icu_dataset ProbeDataset() {
  UErrorCode status = U_ZERO_ERROR;
  ucol_close(ucol_open("", &status));
  if (U_FAILURE(status)) return ICU_DATASET_STUB;
  ucnv_close(ucnv_open("gb18030", &status));
  return U_FAILURE(status) ? ICU_DATASET_CE : ICU_DATASET_FULL;
}

}  // namespace

an_icu_dataset ORVGetICUDataset(void) {
  // Probed on the first call only; data installed later goes unnoticed until the process restarts.
  static const an_icu_dataset dataset = ProbeDataset();
  return dataset;
}

UConverter* ucnv_open_3_4(const char* name, UErrorCode* status) {
  UConverter* converter = OpenConverter(name, status);
  if (*status == U_AMBIGUOUS_ALIAS_WARNING) *status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(converter, AlwaysSubstitute, nullptr, nullptr, nullptr, status);
  return converter;
}

UCollator* ucol_open_3_4(const char* locale, UErrorCode* status) {
  UCollator* collator = ucol_open(locale, status);
  if (*status == U_USING_DEFAULT_WARNING && IsKnownLocale(locale, collator)) *status = U_ZERO_ERROR;
  return collator;
}

UCollator* ORV_ucol_open(const char* spec, UErrorCode* locale_status, UErrorCode* spec_status) {
  UCollator* collator = ucol_open_3_4(spec, locale_status);
  // `spec_status` is written in this case alone, so the caller must set it beforehand.
  if (collator != nullptr && LacksSortType(spec)) *spec_status = U_USING_DEFAULT_WARNING;
  return collator;
}
