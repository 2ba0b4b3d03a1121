/*
 * Converts between UTF-16 and UTF-8, CESU-8 or byte-swapped UTF-16, one character at a time except
 * for runs of ASCII, which go through SSE2 in blocks. Each loop works on a CodecCursor over both
 * views and returns an overrun before it skips the character that did not fit, so the next call
 * reads it again. An incomplete character at the end is left unread with ORV_CONV_OK, for
 * Utf16CodecDriver to hold.
 */
#include "locale/charset/codecs/unicode_codecs.h"

#include <emmintrin.h>

#include <bit>

#include "locale/charset/codecs/cursor.h"
#include "locale/charset/unicode/unicode_forms.h"
#include "locale/charset/unicode/utf8.h"

namespace admintool {
namespace {

constexpr size_t kUnit = CodecCursor::kUnit;

// Most text is mostly ASCII. These two convert a block as if all of it were, and keep the part up
// to the first character that is not. They take at least the ASCII character at the cursor.
constexpr size_t kBlock = sizeof(__m128i);

// The byte at the cursor must be ASCII, or the count could be 0 and the caller would loop forever.
// Each mask bit marks a byte of 0x80 or more, so the trailing zeros count the ASCII in front:
// "abc" followed by 0xC3 gives 3, and a mask of 0 gives 16. Both stores write all 32 bytes
// whatever the count, which is why room for a full block is required; what lies beyond the claimed
// part is overwritten later or ignored.
[[gnu::always_inline]] inline void WidenAscii(CodecCursor& at) {
  size_t count = 1;
  if (at.left() >= kBlock && at.room() >= kBlock * kUnit) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at.input()));
    count = std::countr_zero<uint16_t>(_mm_movemask_epi8(bytes));
    auto* out = reinterpret_cast<__m128i*>(at.Claim(count * kUnit));
    _mm_storeu_si128(out, _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
  } else {
    at.PutUnit(*at.input());
  }
  at.Skip(count);
}

// The unit at the cursor must be ASCII, as in WidenAscii. Two packings are needed because either
// alone misses some units: 0x20AC becomes 0xFF in the first and is marked, while 0xD83D is
// negative, becomes 0 there, and is marked only by the second, as 0x80.
[[gnu::always_inline]] inline void NarrowAscii(CodecCursor& at) {
  size_t count = 1;
  if (at.left() >= kBlock * kUnit && at.room() >= kBlock) {
    const auto* in = reinterpret_cast<const __m128i*>(at.input());
    const __m128i first = _mm_loadu_si128(in), second = _mm_loadu_si128(in + 1);
    // Packing saturates signed values: the first way marks 0x80 to 0x7FFF, the second the rest.
    const __m128i bytes = _mm_packus_epi16(first, second);
    count = std::countr_zero<uint16_t>(_mm_movemask_epi8(bytes | _mm_packs_epi16(first, second)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at.Claim(count)), bytes);
  } else {
    at.PutByte(at.unit());
  }
  at.Skip(count * kUnit);
}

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
      WidenAscii(at);
      continue;
    }
    const size_t length = tables.character_size(lead);
    // As branches, the common lengths keep the next read from waiting for the table.
    if (length == 2 && at.left() >= 2) {
      at.PutUnit(ReadUtf8(at.input(), 2));
      at.Skip(2);
      continue;
    }
    // Three bytes carry 4 + 6 + 6 = 16 bits, so the result fits one unit and the room checked at
    // the top of the loop is enough.
    if (length == 3 && at.left() >= 3) {
      at.PutUnit(ReadUtf8(at.input(), 3));
      at.Skip(3);
      continue;
    }
    if (at.left() < length) break;
    const char32_t c = ReadUtf8(at.input(), length);
    if (c < kFirstSupplementary) {
      at.PutUnit(c);
    } else if (c <= kMaxCodePoint) {
      // The top of the loop made sure of one unit only. Checking for both before writing keeps
      // half a pair from being delivered: U+1F600 becomes D83D DE00 or nothing yet.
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
    // ASCII without room falls through to PutUtf8, which fails and so reports the overrun.
    if (c < kAsciiValues && at.room() > 0) {
      NarrowAscii(at);
      continue;
    }
    size_t size = kUnit;
    // The low surrogate may come with the next call, so a high one at the very end is neither
    // converted nor called illegal here.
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
    // Surrogates are not joined, so the pair D83D DE00 becomes six bytes, ED A0 BD ED B8 80, where
    // UTF-8 would take four.
    if (!PutUtf8(at, at.unit())) return ORV_CONV_DST_BUFFER_OVERRUN;
  }
  return ORV_CONV_OK;
}

ORV_CONV_RET UTF16SwapCharsetConverter::ConvertAligned(MutableByteView& dest, ByteView& src, bool) {
  // Big-endian input is not cut to whole units by the driver, so one odd byte can be left over; it
  // stays unread as the start of a unit.
  for (CodecCursor at(dest, src); at.left() >= kUnit; at.Skip(kUnit)) {
    if (at.room() < kUnit) return ORV_CONV_DST_BUFFER_OVERRUN;
    at.PutUnit(ByteSwap(at.unit()));
  }
  return ORV_CONV_OK;
}

}  // namespace admintool
