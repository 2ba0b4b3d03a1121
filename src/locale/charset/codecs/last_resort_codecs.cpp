/*
 * Keeps ASCII and gives one substitute for every other character, for character sets without a
 * real codec. Both loops check for room before they consume or record a character, so an overrun
 * leaves it for the next call. A character cut off by the end of the input ends the loop with
 * ORV_CONV_OK, and Utf16CodecDriver holds its bytes until more arrive.
 */
#include "locale/charset/codecs/last_resort_codecs.h"

#include <algorithm>

#include "locale/charset/codecs/cursor.h"
#include "locale/charset/unicode/unicode_forms.h"
#include "locale/charset/unicode/utf8.h"

namespace admintool {
namespace {

constexpr size_t kUnit = CodecCursor::kUnit;

}  // namespace

ORV_CONV_RET ToUTF16LastResortCharsetConverter::to_utf16_aligned(MutableByteView& dest,
                                                                 ByteView& src, bool) {
  const a_packed_collation_order& tables = *src_csinfo_->get_packed_collation();
  for (CodecCursor at(dest, src); at.left() > 0;) {
    if (at.room() < kUnit) return ORV_CONV_DST_BUFFER_OVERRUN;
    const uint8_t lead = *at.input();
    const size_t length = tables.character_size(lead);
    if (at.left() < length) break;
    at.Skip(length);
    if (lead < kAsciiValues) {
      at.PutUnit(lead);
    } else if (Meet(CharsetConversionFlags::unmappable_character)) {
      return ORV_CONV_UNMAPPABLE_CHARACTER;
    } else {
      at.PutUnit(kReplacementCharacter);
    }
  }
  return ORV_CONV_OK;
}

ORV_CONV_RET FromUTF16LastResortCharsetConverter::from_utf16_aligned(MutableByteView& dest,
                                                                     ByteView& src, bool) {
  const ByteView substitute = dest_csinfo_->get_substitution_character();
  for (CodecCursor at(dest, src); at.left() > 0;) {
    const char16_t unit = at.unit();
    // The whole substitute has to fit, since it is claimed and copied in one piece.
    if (at.room() < (unit < kAsciiValues ? 1 : substitute.size())) {
      return ORV_CONV_DST_BUFFER_OVERRUN;
    }
    if (unit < kAsciiValues) {
      at.PutByte(unit);
      at.Skip(kUnit);
      continue;
    }
    if (IsHighSurrogate(unit)) {
      if (at.left() == kUnit) break;
      if (IsLowSurrogate(at.unit(1))) {
        // The pair D83D DE00 is skipped half here and half below, four bytes in all, and gives a
        // single substitute.
        at.Skip(kUnit);
      } else if (Meet(CharsetConversionFlags::illegal_character)) {
        return ORV_CONV_ILLEGAL_CHARACTER;
      }
    }
    at.Skip(kUnit);
    // A lone high surrogate that did not stop the codec is counted as unmappable as well.
    if (Meet(CharsetConversionFlags::unmappable_character)) return ORV_CONV_UNMAPPABLE_CHARACTER;
    std::ranges::copy(substitute, at.Claim(substitute.size()));
  }
  return ORV_CONV_OK;
}

}  // namespace admintool
