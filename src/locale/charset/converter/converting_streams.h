// Byte streams that convert between character sets. They own neither the converter nor the stream
// that they wrap, and do not reset the converter.
#pragma once

#include "base/streams/input_stream.h"
#include "base/streams/output_stream.h"
#include "locale/charset/converter/converter.h"

namespace admintool {

// What the two streams tell about their work.
class StreamConversion {
 public:
  // Anything but ORV_CONV_OK has ended the stream.
  ORV_CONV_RET status() const { return status_; }
  size_t num_input() const { return num_input_; }
  size_t num_output() const { return num_output_; }
  CharsetConverter& conv() const { return conv_; }
  CharsetConversionFlags encountered() const { return conv_.encountered(); }

 protected:
  static constexpr size_t kBlockSize = 512;

  explicit StreamConversion(CharsetConverter& conv) : conv_(conv) {}

  // ContinueConvert, with the bytes counted.
  ORV_CONV_RET Step(MutableByteView& dest, ByteView& src, bool finish);

  ORV_CONV_RET status_ = ORV_CONV_OK;
  size_t num_input_ = 0;
  size_t num_output_ = 0;

 private:
  CharsetConverter& conv_;
  PivotBuffer pivot_;
};

// Converts what is put and passes it on. A destination that refuses any byte ends the stream with
// ORV_CONV_DST_BUFFER_OVERRUN.
class CSConvOStream final : public UTOStream, public StreamConversion {
 public:
  CSConvOStream(CharsetConverter& conv, UTOStream& dest) : StreamConversion(conv), dest_(dest) {}
  ~CSConvOStream() override { finish(); }

  // Takes the text so far for complete, and passes on what the converter still holds.
  void flush(bool eof_when_done);
  void finish() { flush(true); }

 protected:
  size_t do_put(const uint8_t* bytes, size_t count) override;

 private:
  void PassOn(ByteView& src, bool last);
  ORV_CONV_RET ConvertIntoWindow(UTBufferedOStream& dest, ByteView& src, bool last);
  ORV_CONV_RET ConvertInBlocks(ByteView& src, bool last);

  UTOStream& dest_;
};

// Gives the conversion of what its source holds.
class CSConvIStream final : public UTIStream, public StreamConversion {
 public:
  CSConvIStream(CharsetConverter& conv, UTIStream& src) : StreamConversion(conv), src_(src) {}

 protected:
  size_t do_get(uint8_t* buffer, size_t count) override;

 private:
  ByteView NextInput();
  void Consume(size_t count);

  UTIStream& src_;
  uint8_t srcbuf_[kBlockSize];  // for a source without a window
  ByteView unread_;             // what is left of it
};

}  // namespace admintool
