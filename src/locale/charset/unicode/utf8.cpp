/*
 * Converts between one code point and its UTF-8 bytes, with lengths from utf8_length when encoding
 * and from the character set's table when decoding.
 */
#include "locale/charset/unicode/utf8.h"

#include <algorithm>

#include "locale/charset/info/charset_info.h"
#include "locale/charset/unicode/unicode_forms.h"

namespace admintool {

size_t utf8_encode(MutableByteView dest, char32_t c) {
  const size_t length = utf8_length(c);
  if (length == 0) return 0;
  uint8_t bytes[kMaxUtf8Length];
  WriteUtf8(bytes, c, length);
  // With 2 bytes of room, U+20AC leaves E2 82 here and still returns 3.
  std::copy_n(bytes, std::min(length, dest.size()), dest.begin());
  return length;
}

size_t utf8_decode(ByteView src, char32_t& c) {
  c = 0;
  if (src.empty()) return 0;
  const size_t length =
      CharsetById(CharsetId::kUtf8)->get_packed_collation()->character_size(src[0]);
  if (length > src.size()) return src.size();
  c = ReadUtf8(src.data(), length);
  return length;
}

}  // namespace admintool
