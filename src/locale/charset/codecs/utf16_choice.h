// The choice of a codec between little-endian UTF-16 and one other character set.
#pragma once

#include <memory>

#include "locale/charset/codecs/codec.h"

namespace admintool {

class UTLocale;

// A built-in codec, else ICU's, else the last resort, which says that it is not supported. So a
// single-byte set is read without ICU, but written only with it.
std::unique_ptr<CharsetConverterBase> create_to_utf16_converter(const UTLocale& locale,
                                                                const CharsetInfo* src);
std::unique_ptr<CharsetConverterBase> create_from_utf16_converter(const UTLocale& locale,
                                                                  const CharsetInfo* dest);

}  // namespace admintool
