// Converts text from one character set to another.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "locale/charset/codecs/codec.h"

namespace admintool {

class UTIStream;
class UTLocale;
class UTOStream;

// Chooses the best codec for a pair of character sets. A pair that no real codec serves still
// converts, keeping ASCII and replacing the rest. Bad characters are replaced too, and only show
// in encountered(), unless stop_at() names their kind.
//
// A converter belongs to one thread at a time, and must not outlive its locale.
class CharsetConverter {
 public:
  explicit CharsetConverter(const UTLocale* locale, const CharsetInfo* dest = nullptr,
                            const CharsetInfo* src = nullptr);

  // True when a real codec serves the pair. With a null character set, bytes are copied unchanged
  // and the result is false. A change of codec clears stop_at().
  bool SetEncodings(const CharsetInfo* dest, const CharsetInfo* src);

  // One whole conversion. On overrun `dest` holds what fitted, which may end inside a character.
  // `written` may be null in every form.
  ORV_CONV_RET Convert(void* dest, size_t dest_size, size_t* written, const void* src,
                       size_t src_size);

  // The same, followed by a terminator of the destination's smallest character size, which
  // `written` does not count.
  ORV_CONV_RET ConvertNullTerm(void* dest, size_t dest_size, size_t* written, const void* src,
                               size_t src_size);
  ORV_CONV_RET ConvertNullTerm(void* dest, size_t dest_size, size_t* written, const char* src);

  // Replaces `dest`, which grows as needed, with the conversion of `src`.
  ORV_CONV_RET Convert(std::string& dest, std::string_view src);

  // Converts at most `max_src_size` bytes of a stream. Overrun means that `output` refused bytes.
  ORV_CONV_RET Convert(UTOStream& output, size_t* written, UTIStream& input,
                       size_t max_src_size = SIZE_MAX);

  // See CharsetConverterBase for these.
  ORV_CONV_RET ContinueConvert(PivotBuffer& pivot, MutableByteView& dest, ByteView& src,
                               bool finish) {
    return conv_->ContinueConvert(pivot, dest, src, finish);
  }
  void Reset() { conv_->Reset(); }
  void close() { conv_->close(); }  // optional: destruction releases everything too
  const CharsetInfo* DestCharset() const { return conv_->DestCharset(); }
  const CharsetInfo* SrcCharset() const { return conv_->SrcCharset(); }
  bool support_reporting() const { return conv_->support_reporting(); }
  bool is_identity() const { return conv_->is_identity(); }
  bool is_supported() const { return conv_->is_supported(); }
  CharsetConversionFlags encountered() const { return conv_->encountered(); }
  CharsetConversionFlags& stop_at() { return conv_->stop_at(); }
  CharsetConverterBase& conv() { return *conv_; }

 private:
  const UTLocale* locale_;
  std::unique_ptr<CharsetConverterBase> conv_;
};

}  // namespace admintool
