/*
 * Converts UTF-8 to UTF-16BE by pulling from a stream, by pushing into one and by a direct Convert
 * call, with pieces and windows of awkward sizes, and compares the bytes with text built by hand.
 * The fixture owns the converter and the optional wrappers, and each test runs twice: with the
 * streams themselves and with counters around them that show no window. Streams of one test share
 * the converter, so a stop condition set on it reaches both the reader and the writer.
 */
#include "locale/charset/converter/converting_streams.h"

#include <gtest/gtest.h>

#include "base/streams/buffering_streams.h"
#include "base/streams/counting_streams.h"
#include "base/streams/memory_streams.h"
#include "fixtures.h"

namespace admintool::test {
namespace {

using namespace std::string_view_literals;

std::string Repeated(std::string_view text) {
  std::string result;
  for (int count = 0; count < 300; ++count) result += text;
  return result;
}

// Longer than every inner buffer, and cut off inside its last character.
const std::string kInput = Repeated("aé€😀") + "\xE2\x82";
// The sv suffix keeps the zero bytes; a plain literal would be read as empty, since its first byte
// is zero. Each round turns ten input bytes into ten output bytes, and the cut-off character
// becomes one U+FFFD, so both texts are 3002 bytes long.
const std::string kOutput = Repeated("\0a\0\xE9\x20\xAC\xD8\x3D\xDE\0"sv) + "\xFF\xFD";

class ConvertingStreams : public testing::TestWithParam<bool> {
 protected:
  // The stream itself, or a face of it without a window.
  UTIStream& Face(UTIStream& stream) { return GetParam() ? stream : plain_input_.emplace(stream); }
  UTOStream& Face(UTOStream& stream) { return GetParam() ? stream : plain_output_.emplace(stream); }

  CharsetConverter converter_{&Locale, UTLocale::UTF16BE(), UTLocale::UTF8()};
  // A new call of Face replaces the wrapper made by the last one, so a returned reference is good
  // only until the next call with the same kind of stream.
  std::optional<UTIStreamCounter> plain_input_;
  std::optional<UTOStreamCounter> plain_output_;
};

INSTANTIATE_TEST_SUITE_P(Buffered, ConvertingStreams, testing::Bool());

TEST_P(ConvertingStreams, OutputTakesPiecesOfAnySize) {
  for (size_t piece : {1, 7, 5000}) {
    std::string text;
    {
      // The inner block destroys the stream first, then the buffer and the sink. The text is
      // compared only after that, because the cut-off character can't be judged before the input
      // ends.
      StringOStream sink(text);
      char window[5];
      UTOStreamBuffer buffered(sink, window, sizeof window);
      CSConvOStream stream(converter_, Face(buffered));
      for (size_t start = 0; start < kInput.size(); start += piece) {
        stream.put(kInput.substr(start, piece));
      }
      EXPECT_FALSE(stream.eof());
      EXPECT_EQ(stream.num_input(), kInput.size());
    }
    EXPECT_EQ(text, kOutput);
  }
}

TEST_P(ConvertingStreams, InputGivesPiecesOfAnySize) {
  for (size_t piece : {1, 7, 5000}) {
    UTBufIStream source(kInput);
    char window[5];
    UTIStreamBuffer buffered(source, window, sizeof window);
    CSConvIStream stream(converter_, Face(buffered));
    std::string text, buffer(piece, 0);
    while (!stream.eof()) {
      const size_t count = stream.get(buffer.data(), piece);
      // With pieces of 1 the last byte still fills the request, so the end shows only in a further
      // call that returns 0. With pieces of 7, 428 full reads leave a last one of 6.
      ASSERT_EQ(stream.eof(), count < piece);
      text.append(buffer, 0, count);
    }
    EXPECT_EQ(text, kOutput);
    EXPECT_EQ(stream.status(), ORV_CONV_OK);
    EXPECT_EQ(stream.num_output(), kOutput.size());
    EXPECT_TRUE(stream.encountered().test(CharsetConversionFlags::truncated_character));
  }
}

TEST_P(ConvertingStreams, AnyRefusedByteIsAnOverrun) {
  // A room of 3001 bytes ends in the middle of the last UTF-16 unit. Even then the sink must be
  // filled to its last byte and the count must equal the room.
  for (size_t room : {size_t{0}, size_t{512}, size_t{700}, kOutput.size() - 1, kOutput.size()}) {
    std::string text(room, 0);
    UTBufOStream sink(text.data(), room);
    UTBufIStream source(kInput);
    size_t written;
    EXPECT_EQ(converter_.Convert(Face(sink), &written, source),
              room < kOutput.size() ? ORV_CONV_DST_BUFFER_OVERRUN : ORV_CONV_OK);
    EXPECT_EQ(written, room);
    EXPECT_EQ(text, kOutput.substr(0, room));
  }
}

TEST_P(ConvertingStreams, ConvertReadsNoMoreThanItIsAllowed) {
  std::string text;
  StringOStream sink(text);
  UTBufIStream source(kInput);
  // The three bytes allowed are "a" and "é", which become 00 61 00 E9; the other 2999 must stay in
  // the source.
  EXPECT_EQ(converter_.Convert(sink, nullptr, Face(source), 3), ORV_CONV_OK);
  EXPECT_EQ(text, kOutput.substr(0, 4));
  EXPECT_EQ(source.get_piece().size(), kInput.size() - 3);
}

TEST_P(ConvertingStreams, AStopEndsTheStreamAfterTheGoodText) {
  // F4 90 80 80 would encode U+110000, one past the last code point, so only the two bytes of "a"
  // come out and "z" is never reached.
  const std::string_view input = "a\xF4\x90\x80\x80z";
  converter_.stop_at() = CharsetConversionFlags::illegal_character;
  char buffer[16];

  UTBufIStream source(input);
  CSConvIStream reader(converter_, Face(source));
  EXPECT_EQ(reader.get(buffer, sizeof buffer), 2u);
  EXPECT_TRUE(reader.eof());
  EXPECT_EQ(reader.status(), ORV_CONV_ILLEGAL_CHARACTER);

  UTBufOStream sink(buffer, sizeof buffer);
  CSConvOStream writer(converter_, Face(sink));
  writer.put(input);
  EXPECT_EQ(writer.put("more"), 0u);
  writer.finish();
  EXPECT_EQ(sink.Length(), 2u);
  EXPECT_EQ(writer.status(), ORV_CONV_ILLEGAL_CHARACTER);
}

}  // namespace
}  // namespace admintool::test
