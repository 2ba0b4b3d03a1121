/*
 * Picks the codec by trying the built-in ones first, then ICU, then the last resort, so the result
 * is never null. Charsets are compared by address, which means that callers have to pass the same
 * CharsetInfo objects that UTLocale hands out.
 */
#include "locale/charset/codecs/utf16_choice.h"

#include "locale/charset/codecs/byte_codecs.h"
#include "locale/charset/codecs/icu_codecs.h"
#include "locale/charset/codecs/last_resort_codecs.h"
#include "locale/charset/codecs/unicode_codecs.h"
#include "locale/charset/ut_locale.h"

namespace admintool {

std::unique_ptr<CharsetConverterBase> create_to_utf16_converter(const UTLocale& locale,
                                                                const CharsetInfo* src) {
  if (const char16_t* map = locale.FindOrLoadSBCSToUTF16(src)) {
    return std::make_unique<SBCSToUTF16MapCharsetConverter>(src, map);
  }
  if (src == UTLocale::UTF8()) return std::make_unique<UTF8ToUTF16CharsetConverter>(src);
  if (src == UTLocale::CESU8()) return std::make_unique<CESU8ToUTF16CharsetConverter>(src);
  if (src == UTLocale::UTF16BE()) {
    return std::make_unique<UTF16SwapCharsetConverter>(UTLocale::UTF16LE(), src);
  }
  // Whether ICU can open the charset is known only after construction, so the codec is built first
  // and dropped again if it is not supported.
  auto codec = std::make_unique<ToUTF16ICUCharsetConverter>(locale.icu(), src);
  if (codec->is_supported()) return codec;
  return std::make_unique<ToUTF16LastResortCharsetConverter>(src);
}

std::unique_ptr<CharsetConverterBase> create_from_utf16_converter(const UTLocale& locale,
                                                                  const CharsetInfo* dest) {
  if (dest == UTLocale::UTF8()) return std::make_unique<UTF16ToUTF8CharsetConverter>();
  if (dest == UTLocale::CESU8()) return std::make_unique<UTF16ToCESU8CharsetConverter>();
  if (dest == UTLocale::UTF16BE()) {
    return std::make_unique<UTF16SwapCharsetConverter>(dest, UTLocale::UTF16LE());
  }
  // A single-byte destination has no codec of its own here. Its map, which may be null, only helps
  // the ICU codec, so without ICU even such a charset ends at the last resort.
  auto codec = std::make_unique<FromUTF16ICUCharsetConverter>(locale.icu(), dest,
                                                              locale.FindOrLoadUTF16ToSBCS(dest));
  if (codec->is_supported()) return codec;
  return std::make_unique<FromUTF16LastResortCharsetConverter>(dest);
}

}  // namespace admintool
