#include "locale/charset/codecs/unicode_codecs.h"

#include "locale/charset/codecs/cursor.h"
#include "locale/charset/codecs/unicode_forms.h"
#include "locale/charset/utf8.h"

namespace admintool {
namespace {

constexpr size_t kUnit = CodecCursor::kUnit;

// False when there is no room.
[[gnu::always_inline]] inline bool PutUtf8(CodecCursor& at, char32_t c) {
  const size_t length = utf8_length(c);
  if (at.room() < length) return false;
  WriteUtf8(at.Claim(length), c, length);
  return true;
}

}  // namespace

ORV_CONV_RET UTF8ToUTF16CharsetConverter::to_utf16_aligned(MutableByteView& dest, ByteView& src,
                                                           bool) {
  const a_packed_collation_order& tables = *src_csinfo_->get_packed_collation();
  for (CodecCursor at(dest, src); at.left() > 0;) {
    if (at.room() < kUnit) return ORV_CONV_DST_BUFFER_OVERRUN;
    const uint8_t lead = *at.input();
    if (lead < kAsciiValues) {
      at.PutUnit(lead);
      at.Skip(1);
      continue;
    }
    const size_t length = tables.character_size(lead);
    if (at.left() < length) break;
    const char32_t c = ReadUtf8(at.input(), length);
    if (c < kFirstSupplementary) {
      at.PutUnit(c);
    } else if (c <= kMaxCodePoint) {
      if (at.room() < 2 * kUnit) return ORV_CONV_DST_BUFFER_OVERRUN;
      at.PutUnit(HighSurrogateOf(c));
      at.PutUnit(LowSurrogateOf(c));
    } else if (Meet(CharsetConversionFlags::illegal_character)) {
      at.Skip(length);
      return ORV_CONV_ILLEGAL_CHARACTER;
    } else {
      at.PutUnit(kReplacementCharacter);
    }
    at.Skip(length);
  }
  return ORV_CONV_OK;
}

ORV_CONV_RET UTF16ToUTF8CharsetConverter::from_utf16_aligned(MutableByteView& dest, ByteView& src,
                                                             bool) {
  for (CodecCursor at(dest, src); at.left() > 0;) {
    char32_t c = at.unit();
    if (c < kAsciiValues && at.room() > 0) {
      at.PutByte(c);
      at.Skip(kUnit);
      continue;
    }
    size_t size = kUnit;
    if (IsHighSurrogate(c) && at.left() == kUnit) break;
    if (IsHighSurrogate(c) && IsLowSurrogate(at.unit(1))) {
      c = JoinSurrogates(c, at.unit(1));
      size += kUnit;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      if (Meet(CharsetConversionFlags::illegal_character)) return ORV_CONV_ILLEGAL_CHARACTER;
      c = kReplacementCharacter;
    }
    if (!PutUtf8(at, c)) return ORV_CONV_DST_BUFFER_OVERRUN;
    at.Skip(size);
  }
  return ORV_CONV_OK;
}

ORV_CONV_RET UTF16ToCESU8CharsetConverter::from_utf16_aligned(MutableByteView& dest, ByteView& src,
                                                              bool) {
  for (CodecCursor at(dest, src); at.left() > 0; at.Skip(kUnit)) {
    if (!PutUtf8(at, at.unit())) return ORV_CONV_DST_BUFFER_OVERRUN;
  }
  return ORV_CONV_OK;
}

ORV_CONV_RET UTF16SwapCharsetConverter::ConvertAligned(MutableByteView& dest, ByteView& src, bool) {
  for (CodecCursor at(dest, src); at.left() >= kUnit; at.Skip(kUnit)) {
    if (at.room() < kUnit) return ORV_CONV_DST_BUFFER_OVERRUN;
    at.PutUnit(ByteSwap(at.unit()));
  }
  return ORV_CONV_OK;
}

}  // namespace admintool
