#pragma once

#include <memory>

#include "locale/charset/codecs/codec.h"

namespace admintool {

// Converts through UTF-16, in the caller's PivotBuffer. Input is read a buffer ahead of the output,
// so after a stop in the second half the source position is past the offending character.
class PivotCharsetConverter final : public CharsetConverterBase {
 public:
  PivotCharsetConverter(std::unique_ptr<CharsetConverterBase> utf16_to_dest,
                        std::unique_ptr<CharsetConverterBase> src_to_utf16);

  void Reset() override;
  ORV_CONV_RET ContinueConvert(PivotBuffer& pivot, MutableByteView& dest, ByteView& src,
                               bool finish) override;
  bool support_reporting() const override;
  void close() override;

 private:
  ORV_CONV_RET Fill(PivotBuffer& pivot, ByteView& src, bool finish);
  ORV_CONV_RET Drain(PivotBuffer& pivot, MutableByteView& dest, bool finish);

  std::unique_ptr<CharsetConverterBase> utf16_to_dest_;
  std::unique_ptr<CharsetConverterBase> src_to_utf16_;
  // Why the first half stopped; returned once the text before that place is delivered.
  ORV_CONV_RET source_stop_ = ORV_CONV_OK;
};

}  // namespace admintool
