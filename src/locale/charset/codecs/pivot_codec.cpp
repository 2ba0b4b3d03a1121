/*
 * Chains two codecs, source to UTF-16 and UTF-16 to destination, through a buffer that the caller
 * owns and that keeps undelivered units between calls. Each round fills the buffer and then drains
 * it, until the first half has no more to give or the second half cannot go on. A stop in the
 * first half is kept back until the text before it has been drained.
 */
#include "locale/charset/codecs/pivot_codec.h"

#include <utility>

namespace admintool {

// The base is initialized before the members take over the pointers, so the arguments can still be
// asked for their charsets.
PivotCharsetConverter::PivotCharsetConverter(std::unique_ptr<CharsetConverterBase> utf16_to_dest,
                                             std::unique_ptr<CharsetConverterBase> src_to_utf16)
    : CharsetConverterBase(utf16_to_dest->DestCharset(), src_to_utf16->SrcCharset(),
                           utf16_to_dest->is_supported() && src_to_utf16->is_supported()),
      utf16_to_dest_(std::move(utf16_to_dest)),
      src_to_utf16_(std::move(src_to_utf16)) {}

void PivotCharsetConverter::Reset() {
  CharsetConverterBase::Reset();
  src_to_utf16_->Reset();
  utf16_to_dest_->Reset();
  source_stop_ = ORV_CONV_OK;
}

ORV_CONV_RET PivotCharsetConverter::ContinueConvert(PivotBuffer& pivot, MutableByteView& dest,
                                                    ByteView& src, bool finish) {
  src_to_utf16_->stop_at() = utf16_to_dest_->stop_at() = stop_at_;
  for (;;) {
    // Once stopped, the first half is not run again until the stop has been returned; otherwise it
    // would read on before the caller has heard of the bad character.
    const ORV_CONV_RET filled =
        ConversionStopped(source_stop_) ? source_stop_ : Fill(pivot, src, finish);
    if (ConversionStopped(filled)) source_stop_ = filled;

    // While the first half has more, the pivot may end between the units of a surrogate pair.
    const ORV_CONV_RET drained = Drain(pivot, dest, finish && filled == ORV_CONV_OK);
    encountered_ = src_to_utf16_->encountered().word() | utf16_to_dest_->encountered().word();
    // An overrun or a stop in the second half is returned first, and `source_stop_` stays set for
    // a later call.
    if (drained != ORV_CONV_OK) return drained;
    if (filled != ORV_CONV_DST_BUFFER_OVERRUN) return std::exchange(source_stop_, ORV_CONV_OK);
  }
}

ORV_CONV_RET PivotCharsetConverter::Fill(PivotBuffer& pivot, ByteView& src, bool finish) {
  MutableByteView room = std::span(pivot.buffer_).subspan(pivot.used_);
  const ORV_CONV_RET result = src_to_utf16_->ContinueConvert(pivot, room, src, finish);
  pivot.used_ = room.data() - pivot.buffer_;
  return result;
}

ORV_CONV_RET PivotCharsetConverter::Drain(PivotBuffer& pivot, MutableByteView& dest, bool finish) {
  ByteView units(pivot.buffer_, pivot.used_);
  const ORV_CONV_RET result = utf16_to_dest_->ContinueConvert(pivot, dest, units, finish);
  // The ranges may overlap, hence memmove. With 100 bytes used and 90 of them read, bytes 90 to 99
  // move to the front, and the next Fill writes behind them.
  std::memmove(pivot.buffer_, units.data(), units.size());
  pivot.used_ = units.size();
  return result;
}

bool PivotCharsetConverter::support_reporting() const {
  return src_to_utf16_->support_reporting() && utf16_to_dest_->support_reporting();
}

void PivotCharsetConverter::close() {
  src_to_utf16_->close();
  utf16_to_dest_->close();
  CharsetConverterBase::close();
}

}  // namespace admintool
