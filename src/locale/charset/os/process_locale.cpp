// Alone in its file, so that only a program that names it loads ICU at start.

#include "locale/charset/ut_locale.h"

namespace admintool {

// Other globals are built on it, and lower numbers are built first.
[[gnu::init_priority(1000)]] UTLocale Locale;

}  // namespace admintool
