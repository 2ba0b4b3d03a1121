// The codecs that stand in where no real one exists: they keep ASCII, take every other character
// for unmappable, and never count as supported.
#pragma once

#include "locale/charset/codecs/utf16_driver.h"

namespace admintool {

class ToUTF16LastResortCharsetConverter final : public ToUTF16CharsetConverterBase {
 public:
  explicit ToUTF16LastResortCharsetConverter(const CharsetInfo* src)
      : ToUTF16CharsetConverterBase(src, false) {}

 private:
  ORV_CONV_RET to_utf16_aligned(MutableByteView& dest, ByteView& src, bool) override;
};

class FromUTF16LastResortCharsetConverter final : public FromUTF16CharsetConverterBase {
 public:
  explicit FromUTF16LastResortCharsetConverter(const CharsetInfo* dest)
      : FromUTF16CharsetConverterBase(dest, false) {}

 private:
  ORV_CONV_RET from_utf16_aligned(MutableByteView& dest, ByteView& src, bool) override;
};

}  // namespace admintool
