/*
 * Stacks buffers, counters and compression over memory and files, and checks what each layer
 * reports at an end, on a short read or on a failure. Operations that can work on a window run
 * against sources with and without one, and both must give the same result. Counts tell how much
 * was taken, so a short count, not an exception, marks a full destination. Errors stay recorded in
 * the stream that met them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/streams/buffering_streams.h"
#include "base/streams/counting_streams.h"
#include "base/streams/file_streams.h"
#include "base/streams/memory_streams.h"
#include "base/streams/zip_streams.h"
#include "support/faults.h"
#include "support/temp_dir.h"
#include "support/trickle_stream.h"

namespace admintool {
namespace {

// A text behind a stream with a small window, or with none.
class Source {
 public:
  Source(std::string text, bool buffered) : text_(std::move(text)), buffered_(buffered) {}
  UTIStream* operator->() { return &**this; }
  // The cast gives both branches one type; the conditional could not otherwise join a buffer and a
  // counter.
  UTIStream& operator*() { return buffered_ ? static_cast<UTIStream&>(windowed_) : plain_; }

 private:
  // Each stream refers to the member above it, so the order of declaration is also the order of
  // construction.
  std::string text_;
  bool buffered_;
  UTBufIStream memory_{text_};
  UTIStreamCounter plain_{memory_};
  // Seven bytes are far fewer than the texts, so operations have to cross refills.
  char window_[7];
  UTIStreamBuffer windowed_{plain_, window_, sizeof window_};
};

TEST(Streams, SkipAndCopyStopAtEitherEnd) {
  for (const bool buffered : {false, true}) {
    Source source(std::string(5000, '.') + "abcdefghijklmnopqrstuvwxyz", buffered);
    EXPECT_EQ(source->skip(5000), 5000u);
    std::string copied;
    StringOStream output(copied);
    EXPECT_EQ(source->append_to(output, 10), 10u);

    char small[4];
    UTBufOStream full(small, sizeof small);
    // Only the four bytes that fit leave the source. The refused call after it takes none either,
    // so the next copy starts at "o" and moves 12 letters.
    EXPECT_EQ(source->safe_append_to(full), 4u);
    EXPECT_EQ(std::string_view(small, full.Length()), "klmn");
    EXPECT_EQ(source->append_to(full, 100), 0u);

    EXPECT_EQ(source->safe_append_to(output), 12u);
    EXPECT_EQ(copied, "abcdefghijopqrstuvwxyz");
    EXPECT_TRUE(source->eof() && source->skip(1) == 0);
  }
}

TEST(Streams, CompareOrdersByUnsignedBytesThenLength) {
  const std::string same(5000, 'x');
  for (const bool left : {false, true}) {
    for (const bool right : {false, true}) {
      EXPECT_EQ(Source(same, left)->compare(*Source(same, right)), 0);
      // As a signed char, 0x80 would sort below "a". The next case shows that the first difference
      // outranks length.
      EXPECT_EQ(Source(same + "a", left)->compare(*Source(same + "\x80", right)), -1);
      EXPECT_EQ(Source("b", left)->compare(*Source("abc", right)), 1);
      EXPECT_LT(Source(same, left)->compare(*Source(same + "a", right)), 0);
    }
  }
}

// A source that gives a few bytes at a time has not ended until a read gives none.
TEST(Streams, ShortReadsAreNoEnd) {
  const std::string same(100, 'x');
  for (const bool buffered : {false, true}) {
    EXPECT_EQ(test::TrickleIStream(same, 3).compare(*Source(same, buffered)), 0);
    test::TrickleIStream later(same + "b", 7);
    EXPECT_EQ(Source(same + "a", buffered)->compare(later), -1);
  }
  test::TrickleIStream trickle(same, 3);
  uint8_t bytes[150];
  // The array is larger than the text, so reading goes on until a read gives nothing.
  EXPECT_EQ(ReadFully(trickle, bytes), same.size());
  EXPECT_EQ(AsText(bytes).substr(0, same.size()), same);
  EXPECT_EQ(ReadFully(trickle, bytes), 0u);

  test::TrickleIStream words("\x01\x02\x03\x04\x05", 1);
  uint32_t word = 0;
  // The four bytes arrive in four reads and must be gathered into one little-endian word; the
  // fifth stays behind.
  words >> word;
  EXPECT_EQ(word, 0x04030201u);
}

TEST(Streams, MemoryTakesExactlyItsSize) {
  char buffer[8];
  UTBufOStream output(buffer, sizeof buffer);
  EXPECT_EQ(output.put("1234567") + output.put('8'), 8u);
  // A full buffer is not yet at its end; only a refused write makes it so.
  EXPECT_FALSE(output.eof());
  EXPECT_EQ(output.put('9'), 0u);
  EXPECT_TRUE(output.eof() && output.Length() == 8);
}

TEST(Streams, TextIsFormattedAndAlwaysTerminated) {
  std::string text(20, '#');
  // With size 0 there is no room even for a terminator, so the text must stay untouched.
  UTStrOStream(text.data(), 0) << "x";
  EXPECT_EQ(text[0], '#');
  // A fraction has no leading zero, uint8_t prints as a character, uint16_t as a number, and
  // infinity as nothing.
  UTStrOStream(text.data(), 20) << .5 << ' ' << -7 << uint8_t{'/'} << uint16_t{65} << INFINITY;
  EXPECT_STREQ(text.c_str(), ".5 -7/65");

  UTStrOStream cut(text.data(), 6);
  // Six bytes hold five characters and the terminator.
  EXPECT_TRUE(cut.put("abcde") == 5 && cut.Fits());
  cut << "fgh";
  EXPECT_STREQ(cut.GetString(), "abcde");
  EXPECT_TRUE(!cut.Fits() && cut.Length() == 5);
}

TEST(Streams, ABufferEndsWithItsDestination) {
  char room[6], window[4];
  UTBufOStream destination(room, sizeof room);
  UTOStreamBuffer buffer(destination, window, sizeof window);
  // Four bytes go on and three wait in the window. The destination has room for two more, so the
  // flush fails although put accepted all seven.
  EXPECT_EQ(buffer.put("abcdefg"), 7u);
  EXPECT_EQ(buffer.amount_buffered(), 3u);
  EXPECT_FALSE(buffer.flush());
  EXPECT_EQ(buffer.put("h"), 0u);
}

TEST(Streams, StackedCountersFollowAWindowThatMoves) {
  const std::string first = "abcdef", moved = "ABCDEF";
  UTBufIStream source(first);
  UTSuspendManager manager;
  {
    UTBufferedIStreamCounter inner(source);
    // Without the cast, overload resolution would pick the copy constructor instead of stacking a
    // second counter.
    UTBufferedIStreamCounter outer(static_cast<UTBufferedIStream&>(inner));
    outer.Register(manager);
    inner.Register(manager);
    outer.skip(2);

    manager.SuspendAll();
    // The new window starts at its first byte, yet the next read gives "C": the two bytes already
    // skipped carry over.
    source.setp(AsBytes(moved).data(), AsBytes(moved).data() + moved.size());
    manager.ResumeAll();

    uint8_t byte = 0;
    outer >> byte;
    EXPECT_EQ(byte, 'C');
    EXPECT_EQ(outer.get_count(), 3u);
  }
  EXPECT_FALSE(manager.HasRegistrants());
  // Destroying the counters hands their position back, so the source goes on after the byte last
  // read.
  EXPECT_EQ(AsText(source.get_piece()), "DEF");
}

TEST(FileStreams, RecordErrorsAndTellThemFromTheEnd) {
  const test::TempDir directory;
  PosixOStream output;
  ASSERT_TRUE(output.sopen(directory / "f", O_WRONLY | O_CREAT, kShareDenyWrite, 0600));
  EXPECT_TRUE(output.put("0123456789") == 10 && output.flush());
  {
    const test::WriteFault fault(1, test::Fail::kFromThenOn);
    EXPECT_FALSE(output.flush());
    EXPECT_EQ(output.put("x"), 0u);
  }
  // The error outlasts the fault: put still takes nothing, though close succeeds.
  EXPECT_TRUE(output.get_last_error().is_disk_full() && output.put("y") == 0 && output.close());

  PosixIStream input;
  ASSERT_TRUE(input.open(directory / "f", O_RDONLY, 0));
  // The temporary stream shares the handle without closing it and moves the file offset, which
  // leaves six of the ten bytes.
  EXPECT_EQ(PosixIStream(input.handle(), /*do_close=*/false).skip(4), 4u);
  EXPECT_EQ(input.skip(100), 6u);
  EXPECT_TRUE(input.eof() && !input.is_error());
  // Opening again does not clear the end mark.
  EXPECT_TRUE(input.open(directory / "f", O_RDONLY, 0) && input.eof());
  EXPECT_FALSE(input.open(directory / "missing", O_RDONLY, 0));
  EXPECT_TRUE(input.get_last_error().is_file_not_found());

  PosixIStream unreadable;
  // Linux lets a directory be opened for reading and fails only the read, so the error must be
  // told from an empty file.
  ASSERT_TRUE(unreadable.open(directory.path(), O_RDONLY, 0));
  EXPECT_TRUE(unreadable.skip(1) == 0 && unreadable.get_last_error().get_code() == EISDIR);
}

TEST(ZipStreams, OutputThatFitsExactlyIsNoError) {
  std::string packed;
  StringOStream sink(packed);
  // The temporary compressor is destroyed at the end of this statement, so packed is complete
  // before it is used.
  UTZipCompressOStream(sink, UTZipAlgorithm::COMPRESS_ZIP) << "12345678";

  for (const size_t size : {8, 7}) {
    char text[8];
    UTBufOStream output(text, size);
    UTZipOStream unzip(output, UTZipAlgorithm::DECOMPRESS_ZIP);
    // Bytes go in one at a time, so the end of the compressed data can arrive after the output is
    // already full.
    for (const char c : packed) unzip << c;
    EXPECT_EQ(unzip.finish(), size == 8);
  }

  packed += "rest";
  UTBufIStream source(packed);
  // Decompression stops at the end of its own data, and the bytes behind it stay available in the
  // source.
  EXPECT_EQ(UTZipDecompressIStream(source, UTZipAlgorithm::DECOMPRESS_AUTODETECT).skip(100), 8u);
  EXPECT_EQ(AsText(source.get_piece()), "rest");
}

TEST(ZipStreams, RejectedParametersAreAnError) {
  std::string packed;
  StringOStream sink(packed);
  UTZipOStream zip(sink, UTZipAlgorithm::COMPRESS_ZIP, /*level=*/10);
  // A constructor returns no status, so the rejected level is recorded in the stream, and later
  // calls fail because of it.
  EXPECT_TRUE(zip.is_error() && zip.status() != 0);
  EXPECT_TRUE(zip.put("x") == 0 && zip.eof() && !zip.finish());
}

}  // namespace
}  // namespace admintool
