#include <gtest/gtest.h>
#include <zlib.h>

#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "base/encoding/base64.h"
#include "base/encoding/common_crc32.h"
#include "base/encoding/crc32.h"
#include "base/encoding/md5.h"
#include "base/streams/memory_streams.h"
#include "base/text/literal.h"
#include "support/trickle_stream.h"

namespace admintool {
namespace {

std::optional<std::string> Decode(std::string_view text) {
  std::string bytes(Base64MaxDecodedLength(text.size()), '\0');
  const size_t length = base64_decode(bytes.data(), text.data(), text.size());
  return length != kBase64Error ? std::optional(bytes.substr(0, length)) : std::nullopt;
}

std::string Hex(const Md5Digest& digest) {
  std::string text;
  print_binary_string(AsText(digest), [&](std::string_view piece) { text += piece; });
  return text;
}

TEST(Base64, EncodesAndDecodesEveryTailLength) {
  const std::pair<std::string, std::string> kCases[] = {
      {"", ""}, {"\xFF", "/w=="}, {"fo", "Zm8="}, {"foo\xFB\xEF\xBE", "Zm9v++++"}};
  for (const auto& [bytes, text] : kCases) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(Decode(text), bytes);
  }
  EXPECT_EQ(Decode("Z\r\ng==Zm8=\n"), "ffo");
  for (const char* bad : {"Zm9", "=m9v", "Z===", "Zm=v", "Zm9\xF6", "Zm9v Zm9v", "Zg==Z"}) {
    EXPECT_EQ(Decode(bad), std::nullopt) << bad;
  }
}

TEST(Base64, BreaksLines) {
  char text[12];
  EXPECT_EQ(std::string_view(text, base64_encode(text, "foob", 4, 4)), "Zm9v\r\nYg==\r\n");
  EXPECT_EQ(base64_encode(text, "foob", 4, 6), kBase64Error);

  const auto first_break = [](uint16_t line_length, bool breaks) {
    const std::string bytes(100, 'x');
    std::string encoded;
    UTBufIStream input(bytes);
    StringOStream output(encoded);
    EXPECT_EQ(base64_encode(output, input, line_length, breaks), line_length % 4 == 0);
    return encoded.find("\r\n");
  };
  EXPECT_EQ(first_break(8, true), 8u);
  EXPECT_EQ(first_break(0, true), 76u);
  EXPECT_EQ(first_break(80, true), 76u);
  EXPECT_EQ(first_break(8, false), std::string::npos);
  EXPECT_EQ(first_break(6, true), std::string::npos);
}

TEST(Base64, AStreamStopsAfterPaddingAndFailsOnRefusedOutput) {
  char bytes[4];
  size_t total = 0;
  UTBufIStream input("Zm9vYg==Zm9v");
  UTBufOStream output(bytes, sizeof bytes);
  EXPECT_TRUE(base64_decode(output, input, total));
  EXPECT_EQ(std::string_view(bytes, total), "foob");
  EXPECT_FALSE(base64_decode(output, input, total));
  UTBufIStream more("x");
  EXPECT_FALSE(base64_encode(output, more, 0, false));
}

TEST(Base64, AStreamIsReadToItsEndWhateverItsReadsGive) {
  for (const size_t piece : {1, 2, 4}) {
    std::string encoded;
    StringOStream output(encoded);
    test::TrickleIStream input("foobar!", piece);
    EXPECT_TRUE(base64_encode(output, input, 0, false));
    EXPECT_EQ(encoded, "Zm9vYmFyIQ==") << piece;
  }
}

TEST(Crc32, IsTheLibrarysOwnAndContinues) {
  EXPECT_EQ(CRC32(nullptr, 0), 0u);
  EXPECT_EQ(CRC32("abc", 3), 0x48FAE09Cu);
  EXPECT_EQ(CRC32("c", 1, ~CRC32("ab", 2)), 0x48FAE09Cu);
}

// The folding path takes whole lanes of 16 bytes from 64 on and leaves the rest to the tables, so
// every length up to past a page is tried, at every alignment within a lane, and a checksum is
// continued mid-lane.
TEST(CommonCrc32, MatchesZlibAtEveryLengthAndAlignment) {
  EXPECT_EQ(CommonCrc32(AsBytes("abc")), 0x352441C2u);
  std::vector<uint8_t> bytes(10'050);
  uint32_t state = 1;
  for (uint8_t& byte : bytes)
    byte = static_cast<uint8_t>((state = state * 1'103'515'245 + 12'345) >> 16);

  std::vector<size_t> lengths(4'096 + 65);
  std::iota(lengths.begin(), lengths.end(), 0);
  lengths.push_back(10'007);
  for (const size_t length : lengths) {
    for (size_t offset = 0; offset < 16; ++offset) {
      const ByteView piece = ByteView(bytes).subspan(offset, length);
      const auto expected = static_cast<uint32_t>(crc32_z(0, piece.data(), piece.size()));
      ASSERT_EQ(CommonCrc32(piece), expected) << length << " from " << offset;
      const size_t split = length / 3;
      ASSERT_EQ(CommonCrc32(piece.subspan(split), CommonCrc32(piece.first(split))), expected)
          << length << " split at " << split;
    }
  }
}

TEST(Md5, GivesKnownDigestsAroundTheBlockBoundary) {
  const std::pair<size_t, const char*> kCases[] = {
      {0, "D41D8CD98F00B204E9800998ECF8427E"},    {55, "8D24280288A696559FD8D5AA1B6D8C6E"},
      {56, "EF2C72B7254C92459E498EDDD4ACE573"},   {64, "A2FCB39A253B9B785B1F97518FA37683"},
      {1000, "DE809FF794E91B68F9E91A2B7030BCB0"},
  };
  for (const auto& [length, digest] : kCases) {
    std::string message;
    for (size_t i = 0; i < length; ++i) message += static_cast<char>(i * 7);
    EXPECT_EQ(Hex(Md5(message)), digest) << length;

    for (const size_t piece : {1, 63, 64, 65}) {
      md5_state_t state;
      md5_init(&state);
      md5_append(&state, AsBytes(message).data(), -1);
      for (size_t at = 0; at < length; at += piece) md5_append(&state, message.substr(at, piece));
      Md5Digest pieced;
      md5_finish(&state, pieced.data());
      EXPECT_EQ(Hex(pieced), digest) << length << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace admintool
