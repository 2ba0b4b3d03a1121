// The bases of the codecs that have little-endian UTF-16 on one side.
#pragma once

#include "locale/charset/codecs/codec.h"

namespace admintool {

// Makes a codec that knows only whole characters follow the streaming contract: it holds input
// that ends inside a character and output that did not fit, and deals with odd addresses.
class Utf16CodecDriver : public CharsetConverterBase {
 public:
  void Reset() override;
  ORV_CONV_RET ContinueConvert(PivotBuffer& pivot, MutableByteView& dest, ByteView& src,
                               bool finish) final;
  bool support_reporting() const override { return true; }

 protected:
  using CharsetConverterBase::CharsetConverterBase;

  // Converts whole characters. The UTF-16 side is aligned and has whole units, and `dest` has room
  // for at least one character. In front of an incomplete character the result is ORV_CONV_OK.
  virtual ORV_CONV_RET ConvertAligned(MutableByteView& dest, ByteView& src, bool finish) = 0;

 private:
  // A few bytes that wait for the next call.
  class HeldBytes {
   public:
    static constexpr size_t kCapacity = 16;

    ByteView bytes() const { return {bytes_, size_}; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }

    // Both move as many bytes as fit, and return how many.
    size_t Append(ByteView more);
    size_t MoveTo(MutableByteView dest);
    void Drop(size_t count);

   private:
    uint8_t bytes_[kCapacity];
    size_t size_ = 0;
  };

  struct CharsetConversionState {
    HeldBytes srcbuf;                 // the start of a character
    HeldBytes destbuf;                // converted, not yet delivered
    ORV_CONV_RET stop = ORV_CONV_OK;  // to be returned once `destbuf` is delivered
  };

  ORV_CONV_RET ConvertJoined(MutableByteView& dest, ByteView& src, bool finish);
  ORV_CONV_RET ConvertStaged(MutableByteView& dest, ByteView& src, bool finish);
  ORV_CONV_RET ConvertWholeUnits(MutableByteView& dest, ByteView& src, bool finish);

  bool reads_utf16() const { return src_csinfo_->id() == CharsetId::kUtf16LE; }

  CharsetConversionState state_;
};

class ToUTF16CharsetConverterBase : public Utf16CodecDriver {
 protected:
  explicit ToUTF16CharsetConverterBase(const CharsetInfo* src, bool is_supported = true)
      : Utf16CodecDriver(CharsetById(CharsetId::kUtf16LE), src, is_supported) {}

  virtual ORV_CONV_RET to_utf16_aligned(MutableByteView& dest, ByteView& src, bool finish) = 0;

 private:
  ORV_CONV_RET ConvertAligned(MutableByteView& dest, ByteView& src, bool finish) final {
    return to_utf16_aligned(dest, src, finish);
  }
};

class FromUTF16CharsetConverterBase : public Utf16CodecDriver {
 protected:
  explicit FromUTF16CharsetConverterBase(const CharsetInfo* dest, bool is_supported = true)
      : Utf16CodecDriver(dest, CharsetById(CharsetId::kUtf16LE), is_supported) {}

  virtual ORV_CONV_RET from_utf16_aligned(MutableByteView& dest, ByteView& src, bool finish) = 0;

 private:
  ORV_CONV_RET ConvertAligned(MutableByteView& dest, ByteView& src, bool finish) final {
    return from_utf16_aligned(dest, src, finish);
  }
};

}  // namespace admintool
