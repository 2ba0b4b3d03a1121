/*
 * Picks a codec for a pair of character sets and drives it over buffers, strings and streams.
 * SetEncodings installs the codec, and the constructor calls it, so there is one to forward to
 * from the start. The whole-text forms first reset the codec and then feed it until the input is
 * finished. The forms with a terminator are built on the plain buffer form, and the stream form on
 * CSConvOStream.
 */
#include "locale/charset/converter/converter.h"

#include <algorithm>

#include "base/streams/input_stream.h"
#include "locale/charset/codecs/byte_codecs.h"
#include "locale/charset/codecs/pivot_codec.h"
#include "locale/charset/codecs/utf16_choice.h"
#include "locale/charset/conversion_tables.h"
#include "locale/charset/converter/converting_streams.h"
#include "locale/charset/ut_locale.h"

namespace admintool {
namespace {

std::unique_ptr<CharsetConverterBase> ChooseCodec(const UTLocale& locale, const CharsetInfo* dest,
                                                  const CharsetInfo* src) {
  // A byte table does the job in one lookup per byte, so it is tried before any route through
  // UTF-16.
  if (const ConversionTable* table = locale.GetConversionTable(dest, src)) {
    return std::make_unique<BytemapCharsetConverter>(dest, src, table->map());
  }
  if (dest == UTLocale::UTF16LE()) return create_to_utf16_converter(locale, src);
  if (src == UTLocale::UTF16LE()) return create_from_utf16_converter(locale, dest);
  // Neither side is UTF-16LE, so the text goes from `src` to UTF-16 and from there to `dest`. The
  // second step is the first argument.
  return std::make_unique<PivotCharsetConverter>(create_from_utf16_converter(locale, dest),
                                                 create_to_utf16_converter(locale, src));
}

void Report(size_t* written, size_t count) {
  if (written) *written = count;
}

}  // namespace

CharsetConverter::CharsetConverter(const UTLocale* locale, const CharsetInfo* dest,
                                   const CharsetInfo* src)
    : locale_(locale) {
  SetEncodings(dest, src);
}

bool CharsetConverter::SetEncodings(const CharsetInfo* dest, const CharsetInfo* src) {
  if (conv_ && is_supported() && dest == DestCharset() && src == SrcCharset()) return true;

  if (!dest || !src) {
    conv_ = std::make_unique<IdentityCharsetConverter>(UTLocale::AsciiCharset(), false);
  } else if (dest == src) {
    conv_ = std::make_unique<IdentityCharsetConverter>(src, true);
  } else {
    conv_ = ChooseCodec(*locale_, dest, src);
  }
  return is_supported();
}

ORV_CONV_RET CharsetConverter::Convert(void* dest, size_t dest_size, size_t* written,
                                       const void* src, size_t src_size) {
  MutableByteView room(static_cast<uint8_t*>(dest), dest_size);
  ByteView input(static_cast<const uint8_t*>(src), src_size);
  PivotBuffer pivot;
  Reset();
  const ORV_CONV_RET result = ContinueConvert(pivot, room, input, true);
  // The codec moves the start of `room` past what it wrote, so the difference is the output size.
  Report(written, dest_size - room.size());
  return result;
}

ORV_CONV_RET CharsetConverter::ConvertNullTerm(void* dest, size_t dest_size, size_t* written,
                                               const void* src, size_t src_size) {
  // With 2-byte units and a `dest_size` of 7, the room for text is 7 - 1 - 2 = 4 bytes, and the
  // terminator still fits behind it.
  const size_t terminator = DestCharset()->min_char_size();
  Report(written, 0);
  // Not even the terminator fits, so `dest` is not touched.
  if (dest_size < terminator) return ORV_CONV_DST_BUFFER_OVERRUN;

  // Half a UTF-16 unit at the end of the text would take half of the terminator with it.
  const size_t room = dest_size - dest_size % terminator - terminator;
  size_t length;
  const ORV_CONV_RET result = Convert(dest, room, &length, src, src_size);
  // `length` is at most `room`, so the terminator stays inside `dest`, and it is written after an
  // overrun or a bad character too.
  std::fill_n(static_cast<uint8_t*>(dest) + length, terminator, 0);
  Report(written, length);
  return result;
}

ORV_CONV_RET CharsetConverter::ConvertNullTerm(void* dest, size_t dest_size, size_t* written,
                                               const char* src) {
  return ConvertNullTerm(dest, dest_size, written, src, std::strlen(src));
}

ORV_CONV_RET CharsetConverter::Convert(std::string& dest, std::string_view src) {
  std::string text;  // `src` may lie in `dest`
  ByteView input = AsBytes(src);
  PivotBuffer pivot;
  Reset();
  size_t length = 0;
  ORV_CONV_RET result;
  do {
    // The extra character keeps the first buffer from being empty when `src` is. After an overrun
    // the size becomes twice what was written: 11 bytes for ten single-byte characters, then 22 if
    // those are full.
    text.resize(text.empty() ? (src.size() + 1) * DestCharset()->min_char_size() : 2 * length);
    MutableByteView room(reinterpret_cast<uint8_t*>(text.data()) + length, text.size() - length);
    // `pivot`, `input` and the codec's state carry over from round to round, so a larger buffer
    // continues the text and does not start it again.
    result = ContinueConvert(pivot, room, input, true);
    length = text.size() - room.size();
  } while (result == ORV_CONV_DST_BUFFER_OVERRUN);
  text.resize(length);
  dest = std::move(text);
  return result;
}

ORV_CONV_RET CharsetConverter::Convert(UTOStream& output, size_t* written, UTIStream& input,
                                       size_t max_src_size) {
  CSConvOStream stream(*this, output);
  Reset();
  input.append_to(stream, max_src_size);
  // The destructor would finish the stream as well, but only after the count and status below had
  // been read.
  stream.finish();
  Report(written, stream.num_output());
  return stream.status();
}

}  // namespace admintool
