// The codecs between little-endian UTF-16 and the other forms of Unicode.
#pragma once

#include "locale/charset/codecs/utf16_driver.h"

namespace admintool {

// Lenient on purpose: overlong forms, encoded surrogates and stray bytes all pass, and only a value
// beyond U+10FFFF is illegal.
class UTF8ToUTF16CharsetConverter final : public ToUTF16CharsetConverterBase {
 public:
  explicit UTF8ToUTF16CharsetConverter(const CharsetInfo* src) : ToUTF16CharsetConverterBase(src) {}

 private:
  ORV_CONV_RET to_utf16_aligned(MutableByteView& dest, ByteView& src, bool) override;
};

// CESU-8 reads the same way; its attributes merely know no characters of four bytes.
using CESU8ToUTF16CharsetConverter = UTF8ToUTF16CharsetConverter;

// A surrogate without its partner is illegal.
class UTF16ToUTF8CharsetConverter final : public FromUTF16CharsetConverterBase {
 public:
  UTF16ToUTF8CharsetConverter() : FromUTF16CharsetConverterBase(CharsetById(CharsetId::kUtf8)) {}

 private:
  ORV_CONV_RET from_utf16_aligned(MutableByteView& dest, ByteView& src, bool) override;
};

// Encodes each unit by itself, so it rejects nothing.
class UTF16ToCESU8CharsetConverter final : public FromUTF16CharsetConverterBase {
 public:
  UTF16ToCESU8CharsetConverter() : FromUTF16CharsetConverterBase(CharsetById(CharsetId::kCesu8)) {}

 private:
  ORV_CONV_RET from_utf16_aligned(MutableByteView& dest, ByteView& src, bool) override;
};

// Between the two byte orders of UTF-16, in either direction.
class UTF16SwapCharsetConverter final : public Utf16CodecDriver {
 public:
  UTF16SwapCharsetConverter(const CharsetInfo* dest, const CharsetInfo* src)
      : Utf16CodecDriver(dest, src, true) {}

 private:
  ORV_CONV_RET ConvertAligned(MutableByteView& dest, ByteView& src, bool) override;
};

}  // namespace admintool
