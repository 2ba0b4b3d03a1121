// An ICU layer that reports the data set named by ODD_ICU_DATASET and opens converters with a
// warning. Linked to the real layer it has every entry point; alone it lacks the others.

#include <icuext.h>

#include <cstdlib>

an_icu_dataset ORVGetICUDataset(void) {
  return static_cast<an_icu_dataset>(std::atoi(std::getenv("ODD_ICU_DATASET")));
}

UConverter* ucnv_open_3_4(const char* name, UErrorCode* status) {
  UConverter* converter = ucnv_open(name, status);
  *status = U_AMBIGUOUS_ALIAS_WARNING;
  return converter;
}
