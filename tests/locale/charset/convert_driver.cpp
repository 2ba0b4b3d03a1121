// charset_convert            lists each character set's label, ICU name and largest character size
// charset_convert FROM TO    converts standard input; fails unless a real codec serves the pair

#include <iostream>
#include <iterator>

#include "locale/charset/converter/converter.h"
#include "locale/charset/ut_locale.h"

using namespace admintool;

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  if (argc != 3) {
    for (const CharsetInfo& row : AllCharsets()) {
      std::cout << row.orv_label() << ' ' << row.icu_label() << ' ' << row.max_char_size() << '\n';
    }
    return 0;
  }
  CharsetConverter converter(&Locale, UTLocale::GetCharsetInfoFromLabel(argv[2]),
                             UTLocale::GetCharsetInfoFromLabel(argv[1]));
  std::string text(std::istreambuf_iterator<char>(std::cin), {});
  if (!converter.is_supported() || converter.Convert(text, text) != ORV_CONV_OK) return 1;
  std::cout << text;
}
