/*
 * Checks the run-length form of bit strings by comparing serialized words and by expanding them to
 * text. The first word is the length in bits, and groups follow. A group's header holds a count of
 * fill words from bit 7 up, the fill's value in 0x40 and a count of literal words in the low six
 * bits; the literals come after it. Serialize builds such words, Input reads them back, and the
 * copy tests join the two.
 */
#include "base/streams/bit_string.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/streams/memory_streams.h"
#include "support/trickle_stream.h"

namespace admintool {
namespace {

using Words = std::vector<uint32_t>;

template <typename Writing>
Words Serialize(uint32_t bit_length, Writing write) {
  std::string bytes;
  StringOStream stream(bytes);
  {
    // The inner scope destroys the writer before bytes is used, so a group it still holds has been
    // written out by then.
    OutputBitString output(stream, bit_length);
    write(output);
  }
  EXPECT_LE(bytes.size(), bitstring_max_serialization_length(bit_length));
  Words words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  return words;
}

// A reader over serialized words, less their last `cut` bytes.
struct Input {
  explicit Input(Words serialized, size_t cut = 0)
      : words(std::move(serialized)), stream(words.data(), words.size() * 4 - cut) {}
  // Declaration order matters: stream points into words and bits reads from stream, so each must
  // be built after the one it uses.
  Words words;
  UTBufIStream stream;
  InputBitString bits{stream};
};

// All the words of a string, as "0" and "1" characters.
std::string Expand(Words serialized) {
  Input input(std::move(serialized));
  std::string text;
  for (uint32_t word = 0; input.bits.ReadUInt32(word);) {
    // The highest bit comes first. Whole words are expanded, so the text can run past the bit
    // length.
    for (int bit = 31; bit >= 0; --bit) text += (word >> bit & 1) != 0 ? '1' : '0';
  }
  return text;
}

Words FromText(const std::string& text) {
  const auto length = static_cast<uint32_t>(text.size());
  // Words go in one by one as literals, even those that are all zeros, which gives the copy test
  // an unpacked input.
  return Serialize(length, [&](OutputBitString& output) {
    UTBufIStream stream(text);
    bool done = false;
    uint32_t word = 0, read = 0;
    while (readu32_str(stream, done, word, read, length) && !done) output.WriteUInt32(word);
  });
}

TEST(BitString, GroupsHoldFillThenLiterals) {
  EXPECT_EQ(Serialize(0, [](auto& output) { output.Flush(); }), Words{0});
  EXPECT_EQ(Serialize(1000, [](auto& output) { output.WriteZeros(32); }), (Words{1000, 32 << 7}));
  EXPECT_EQ(Serialize(6 * 32,
                      [](auto& output) {
                        // A change of fill value starts a new group. Writing no zeros does not
                        // split the ones, so 2 and 1 merge into 3. The literal joins that group
                        // with its bytes swapped, and the ones after it need another header.
                        output.WriteZeros(1);
                        output.WriteOnes(2);
                        output.WriteZeros(0);
                        output.WriteOnes(1);
                        output.WriteUInt32(0x11223344);
                        output.WriteOnes(1);
                      }),
            (Words{192, 1 << 7, 3 << 7 | 0x40 | 1, 0x44332211, 1 << 7 | 0x40}));
  // A header counts at most 2^25 - 1 fill words, so the last one spills into a second group, 1 <<
  // 7 | 0x40 = 0xC0.
  EXPECT_EQ(Serialize(UINT32_MAX, [](auto& output) { output.WriteOnes(1 << 25); }),
            (Words{UINT32_MAX, 0xFFFFFFC0, 0xC0}));

  // Six bits count at most 63 literals, so 64 of them take two headers: 1 + 1 + 63 + 1 + 1 = 67
  // words.
  const Words literals = FromText(std::string(64 * 32, '0'));
  EXPECT_TRUE(literals.size() == 67 && literals[1] == 63 && literals[65] == 1);
}

TEST(BitString, DamagedInputEndsTheReader) {
  uint32_t words[4];
  // The last literal lacks a byte, so only the fill word and the 5 can be read. A failed read also
  // sets its word to zero.
  Input cut({96, 1 << 7 | 2, 5, 6}, 1);
  EXPECT_EQ(cut.bits.ReadWords(words, 4), 2u);
  EXPECT_TRUE(words[1] == 5 && cut.bits.Finished());
  EXPECT_TRUE(!cut.bits.ReadWordNoSwap(words[1]) && words[1] == 0);
  EXPECT_EQ(Input({96, 1 << 7 | 2, 5, 6}, 1).bits.Skip(3), 1u);
  // 33 bits take two words, whatever the fill claims, so 3 of the 5 cannot be skipped.
  EXPECT_EQ(Input({33, 0, 1000 << 7}).bits.Skip(5), 3u);
  EXPECT_TRUE(Input({7}).bits.Finished());
  EXPECT_EQ(Input({7}, 1).bits.BitLength(), 0u);
}

TEST(BitString, AnyRangeCanBeCopied) {
  std::mt19937 random(1);
  std::string text;
  while (text.size() < 6000)
    text.append(random() % 4 == 0 ? random() % 200 : 1, random() % 2 != 0 ? '1' : '0');
  text.resize(6000);
  Input literal(FromText(text));
  const Words packed = Serialize(6000, [&](auto& output) { output.CopyIBS(literal.bits, 6000); });
  EXPECT_LT(packed.size(), literal.words.size());

  for (int round = 0; round < 500; ++round) {
    const uint32_t start = random() % 6000;
    // Every fifth round runs to the very end, where the last word holds only 16 bits, as 6000 =
    // 187 * 32 + 16.
    const uint32_t length = round % 5 == 0 ? 6000 - start : random() % (6000 - start);
    Input input(packed);
    const Words copy = Serialize(
        length, [&](auto& output) { EXPECT_EQ(output.CopyIBS(input.bits, start, length), 0u); });
    // Unsigned negation gives the padding up to a whole word: a length of 40 needs 24 zeros.
    ASSERT_EQ(Expand(copy), text.substr(start, length) + std::string(-length % 32, '0'))
        << start << "+" << length;
  }
}

TEST(BitString, CopiesKeepRunsAndReportWhatWasMissing) {
  Input run({1'000'000 * 32, 1'000'000 << 7 | 0x40});
  EXPECT_EQ(Serialize(320'000, [&](auto& output) { output.CopyIBS(run.bits, 5, 320'000); }),
            (Words{320'000, 10'000 << 7 | 0x40}));

  Serialize(1000, [](OutputBitString& output) {
    std::optional<Input> input;
    const auto three_words = [&]() -> auto& {
      // Each call rebuilds the reader, because the copy before it has used it up.
      return input.emplace(Words{96, 2, 5, 6, 1 << 7}).bits;
    };
    EXPECT_EQ(output.WriteLiterals(three_words(), 3), 1u);
    EXPECT_EQ(output.CopyIBS_words(three_words(), 5), 2u);
    // The results count what was missing: 133 - 96 = 37 here, and below, 56 bits remain after bit
    // 40, so 100 lacks 44.
    EXPECT_EQ(output.CopyIBS(three_words(), 133), 37u);
    EXPECT_EQ(output.CopyIBS(three_words(), 40, 100), 44u);
    EXPECT_EQ(output.CopyIBS(three_words(), 200, 10), 10u);
  });
}

TEST(BitString, WordSourcesStopAtTheLength) {
  uint64_t value = 0x12345678'FFFFFFFF;
  uint32_t read = 0;
  EXPECT_EQ(readu32_u64(value, read, 35), 0x12345678u);
  // Only 3 of the 35 bits are left, so the top three bits of the lower half are kept.
  EXPECT_EQ(readu32_u64(value, read, 35), 0xE0000000u);
  EXPECT_EQ(read, 35u);

  bool done = false;
  read = 0;
  UTBufIStream bytes("\x01\xFF\x03");
  // Twelve bits take the first byte and the upper half of the second, 0xF0, which lands in the
  // high byte of the word.
  EXPECT_EQ(readword_bin(bytes, done, read, 12), 0xF001u);
  EXPECT_TRUE(read == 12 && !done);
  EXPECT_TRUE(readword_bin(bytes, done, read, 12) == 0 && done);

  uint32_t word = read = 0;
  done = false;
  UTBufIStream digits("1x1");
  EXPECT_TRUE(!readu32_str(digits, done, word, read, 3) && done);
}

TEST(BitString, ASourceThatGivesAByteAtATimeReadsTheSame) {
  const Words words = {96, 1 << 7 | 2, 5, 6};
  test::TrickleIStream stream(AsText({reinterpret_cast<const uint8_t*>(words.data()), 16}), 1);
  InputBitString bits(stream);
  uint32_t read[3];
  EXPECT_EQ(bits.ReadWords(read, 3), 3u);
  EXPECT_EQ(Words(read, read + 3), (Words{0, 5, 6}));

  bool done = false;
  uint32_t position = 0;
  test::TrickleIStream bytes("\x01\xFF\x03", 1);
  EXPECT_EQ(readword_bin(bytes, done, position, 12), 0xF001u);
  EXPECT_TRUE(position == 12 && !done);
}

}  // namespace
}  // namespace admintool
