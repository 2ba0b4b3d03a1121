/*
 * Puts specially built libraries into an empty installation under the ICU file names, then checks
 * what a new locale makes of them and how calls behave when no library was found. The environment
 * and files must be in place before the locale is constructed, since that is when it looks for the
 * library.
 */
#include "locale/charset/icu/icu_binding.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace admintool::test {
namespace {

std::string TestLibrary(const std::string& name) {
  // The parentheses make the right side a std::string first; without them two character pointers
  // would be added, which doesn't compile. The build variable must be set.
  return ReadFile(std::getenv("ADMINTOOL_BUILD") + ("/drivers/lib" + name + ".so"));
}

void InstallAsIcu(BareInstallation& installation, const std::string& library) {
  installation.Add("lib64/libicuext.so", library);
  installation.Add("lib64/libicuext_r.so", library);
}

TEST(IcuBinding, TellsWhatKindOfLibraryItFound) {
  EXPECT_TRUE(Locale.ICUIsSupported() && !Locale.ICUVersionMismatch());

  // A library with a stub data set counts as unsupported but not as a mismatch, while one that
  // lacks entry points is a mismatch. The last case keeps just 100 bytes of a library, which can't
  // be loaded and so counts as neither.
  const struct {
    std::string library;
    an_icu_dataset dataset;
    bool supported;
    bool mismatch;
  } cases[] = {
      {TestLibrary("odd_icu"), ICU_DATASET_CE, true, false},
      {TestLibrary("odd_icu"), ICU_DATASET_STUB, false, false},
      {TestLibrary("partial_icu"), ICU_DATASET_FULL, false, true},
      {TestLibrary("odd_icu").substr(0, 100), ICU_DATASET_FULL, false, false},
  };
  for (const auto& [library, dataset, supported, mismatch] : cases) {
    BareInstallation installation;
    InstallAsIcu(installation, library);
    const ScopedEnv variable("ODD_ICU_DATASET", std::to_string(dataset));
    const UTLocale locale;
    EXPECT_EQ(locale.ICUIsSupported(), supported);
    EXPECT_EQ(locale.ICUVersionMismatch(), mismatch);
  }
}

TEST(IcuBinding, AConverterThatOpensWithAWarningIsNotUsed) {
  BareInstallation installation;
  InstallAsIcu(installation, TestLibrary("odd_icu"));
  const UTLocale locale;
  CharsetConverter converter(&locale);
  // An ICU warning passes as success by ICU's own test, yet the converter is refused here in both
  // directions.
  EXPECT_FALSE(converter.SetEncodings(Charset("GBK"), UTLocale::UTF8()));
  EXPECT_FALSE(converter.SetEncodings(UTLocale::UTF8(), Charset("GBK")));
  std::string text;
  // Convert still yields text after the refusal: "a" passes, and the two bytes of the GBK
  // character become a single U+FFFD.
  converter.Convert(text, "a\xD6\xD0");
  EXPECT_EQ(text, "a\uFFFD");
}

TEST(IcuBinding, MissingEntryPointsFailAsIcuWould) {
  const UTICU& icu = LocaleWithoutIcu().icu();
  EXPECT_FALSE(icu.is_supported() || icu.version_mismatch());

  UErrorCode first = U_ZERO_ERROR, second = U_ZERO_ERROR;
  EXPECT_EQ(icu.ORV_ucol_open("de", &first, &second), nullptr);
  icu.ucnv_setToUCallBack_3_4(nullptr, nullptr, nullptr, nullptr, nullptr, &second);
  // Opening a collator reports through the first code alone. The second went through both calls
  // and must still be zero, so setting a callback reports nothing.
  EXPECT_EQ(first, U_MISSING_RESOURCE_ERROR);
  EXPECT_EQ(second, U_ZERO_ERROR);

  EXPECT_EQ(icu.ucol_strcollIter_3_4(nullptr, nullptr, nullptr, &second), UCOL_LESS);
  EXPECT_EQ(second, U_MISSING_RESOURCE_ERROR);
  EXPECT_FALSE(icu.u_isUAlphabetic_3_4('a'));
}

}  // namespace
}  // namespace admintool::test
