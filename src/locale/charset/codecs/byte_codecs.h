// The codecs that take their input one byte at a time. They notice no bad characters.
#pragma once

#include "locale/charset/codecs/utf16_driver.h"

namespace admintool {

class IdentityCharsetConverter final : public CharsetConverterBase {
 public:
  IdentityCharsetConverter(const CharsetInfo* charset, bool is_supported)
      : CharsetConverterBase(charset, charset, is_supported) {}

  ORV_CONV_RET ContinueConvert(PivotBuffer&, MutableByteView& dest, ByteView& src, bool) override;
  bool is_identity() const override { return true; }
};

// Between two single-byte character sets. The map must outlive the codec.
class BytemapCharsetConverter final : public CharsetConverterBase {
 public:
  BytemapCharsetConverter(const CharsetInfo* dest, const CharsetInfo* src,
                          std::span<const uint8_t, kByteValues> map)
      : CharsetConverterBase(dest, src, true), map_(map) {}

  ORV_CONV_RET ContinueConvert(PivotBuffer&, MutableByteView& dest, ByteView& src, bool) override;

 private:
  std::span<const uint8_t, kByteValues> map_;
};

// The map has a unit for each byte value and must outlive the codec.
class SBCSToUTF16MapCharsetConverter final : public ToUTF16CharsetConverterBase {
 public:
  SBCSToUTF16MapCharsetConverter(const CharsetInfo* src, const char16_t* map)
      : ToUTF16CharsetConverterBase(src), map_(map) {}

  bool support_reporting() const override { return false; }

 private:
  ORV_CONV_RET to_utf16_aligned(MutableByteView& dest, ByteView& src, bool) override;

  const char16_t* map_;
};

}  // namespace admintool
