/*
 * Copies source bytes, or maps each through a table indexed by its value, as far as input and room
 * allow; nothing is held between calls, so the pivot buffer and the finish flag go unused.
 */
#include "locale/charset/codecs/byte_codecs.h"

#include <algorithm>

#include "locale/charset/codecs/cursor.h"

namespace admintool {
namespace {

template <typename Image>
ORV_CONV_RET MapBytes(const Image* map, MutableByteView& dest, ByteView& src) {
  CodecCursor at(dest, src);
  // With 10 bytes left and room for 7, two-byte images give min(10, 7 / 2) = 3: 6 bytes are
  // written, and the 7 unread ones make the result an overrun.
  const size_t count = std::min(at.left(), at.room() / sizeof(Image));
  const uint8_t* in = at.input();
  uint8_t* out = at.Claim(count * sizeof(Image));
#pragma GCC unroll 4
  for (size_t index = 0; index < count; ++index) {
    StoreLittle(out + index * sizeof(Image), map[in[index]]);
  }
  at.Skip(count);
  return at.left() ? ORV_CONV_DST_BUFFER_OVERRUN : ORV_CONV_OK;
}

}  // namespace

ORV_CONV_RET IdentityCharsetConverter::ContinueConvert(PivotBuffer&, MutableByteView& dest,
                                                       ByteView& src, bool) {
  CodecCursor at(dest, src);
  const size_t count = std::min(at.left(), at.room());
  // An empty view may have a null pointer, which memmove must not be given even for 0 bytes.
  if (count > 0) std::memmove(at.Claim(count), at.input(), count);
  at.Skip(count);
  return at.left() ? ORV_CONV_DST_BUFFER_OVERRUN : ORV_CONV_OK;
}

ORV_CONV_RET BytemapCharsetConverter::ContinueConvert(PivotBuffer&, MutableByteView& dest,
                                                      ByteView& src, bool) {
  return MapBytes(map_.data(), dest, src);
}

ORV_CONV_RET SBCSToUTF16MapCharsetConverter::to_utf16_aligned(MutableByteView& dest, ByteView& src,
                                                              bool) {
  return MapBytes(map_, dest, src);
}

}  // namespace admintool
