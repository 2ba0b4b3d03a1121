// The serialized form of bit strings; docs/bit-strings.md describes the bytes.
//
// A "word" is four consecutive bytes of the string. The NoSwap operations move those bytes as they
// are; the UInt32 operations read them big-endian, so that the string's first bit is bit 31.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/streams/input_stream.h"
#include "base/streams/output_stream.h"

namespace admintool {

constexpr uint32_t BitStringWords(uint32_t bit_length) {
  return static_cast<uint32_t>((uint64_t{bit_length} + 31) / 32);
}

// No serialized string of this length is longer: the length, and a group for every word.
constexpr size_t bitstring_max_serialization_length(uint32_t bit_length) {
  return sizeof(uint32_t) * (1 + 2 * size_t{BitStringWords(bit_length)});
}

// The counts of one group: a run of fill words, then literal words.
struct BitStringGroup {
  static constexpr uint32_t kMaxLiterals = 63;
  static constexpr uint32_t kMaxFill = (1U << 25) - 1;

  static BitStringGroup FromLeadWord(uint32_t word);
  uint32_t LeadWord() const;

  uint32_t fill = 0;
  bool fill_ones = false;
  uint32_t literals = 0;
};

class InputBitString {
 public:
  explicit InputBitString(UTIStream& stream);

  uint32_t BitLength() const { return _bit_length; }

  // Whether a read has met the end of the string, or the end of a stream that was cut short.
  bool Finished() const { return _done; }

  // The next word; at the end the word is 0 and the result false.
  bool ReadWordNoSwap(uint32_t& word);
  bool ReadUInt32(uint32_t& word);

  // Returns the number of words read.
  uint32_t ReadWords(uint32_t* buffer, uint32_t maximum);

  // Returns the number of words that were not there to skip.
  uint32_t Skip(uint32_t count);

  // The words pending in the current group.
  uint32_t CountFill() const { return _lead_word.fill; }
  uint32_t CountZeros() const { return _lead_word.fill_ones ? 0 : CountFill(); }
  uint32_t CountOnes() const { return _lead_word.fill_ones ? CountFill() : 0; }
  uint32_t CountLiterals() const { return _lead_word.literals; }

 private:
  bool LoadGroup();
  bool Finish();

  UTIStream& _stream;
  BitStringGroup _lead_word;
  bool _done = false;
  uint32_t _bit_length = 0;
  uint32_t _words_left = 0;
};

// The caller writes exactly the words that the bit length calls for, with unused bits zero, and
// learns of refused output from the stream's end flag after Flush.
class OutputBitString {
 public:
  OutputBitString(UTOStream& stream, uint32_t bit_length);
  OutputBitString(const OutputBitString&) = delete;
  OutputBitString& operator=(const OutputBitString&) = delete;
  ~OutputBitString() { Flush(); }

  // Add fill words.
  void WriteZeros(uint32_t count) { WriteFill(false, count); }
  void WriteOnes(uint32_t count) { WriteFill(true, count); }

  // Add one literal word, whatever its value.
  void WriteLiteral(uint32_t word);
  void WriteWordNoSwap(uint32_t word) { WriteLiteral(word); }
  void WriteUInt32(uint32_t word);

  // Writes the pending group, if it holds anything.
  void Flush();

  // The copies return how much of the count, in words or in bits, the input could not supply.
  // WriteLiterals takes only literals that are next in the input's current group. The others turn
  // words of all zeros or all ones into fill, and clear the bits after the range.
  uint32_t WriteLiterals(InputBitString& input, uint32_t count);
  uint32_t CopyIBS_words(InputBitString& input, uint32_t count);
  uint32_t CopyIBS(InputBitString& input, uint32_t bits);
  uint32_t CopyIBS(InputBitString& input, uint32_t start, uint32_t length);

 private:
  void WriteFill(bool ones, uint32_t count);
  void WriteCompressed(uint32_t word);
  void WriteLeadingBits(uint32_t value, uint32_t bits);
  uint32_t CopyFill(InputBitString& input, uint32_t maximum);
  uint32_t CopyShifted(InputBitString& input, uint32_t shift, uint32_t length);

  UTOStream& _stream;
  BitStringGroup _lead_word;
  std::array<uint32_t, 1 + BitStringGroup::kMaxLiterals> _buffer{};  // Lead word, then literals.
};

// Sources of words for a string of `length` bits. Each gives the next word and adds the bits it
// took to `read`.

// Shifts bits out of the top of `value`; the result is for WriteUInt32.
uint32_t readu32_u64(uint64_t& value, uint32_t& read, uint32_t length);

// Takes raw bytes; the result is for WriteWordNoSwap. Sets `done` when there were none.
uint32_t readword_bin(UTIStream& stream, bool& done, uint32_t& read, uint32_t length);

// Takes the characters "0" and "1"; `word` is for WriteUInt32. Sets `done` when there were none.
// Any other character sets `done` and gives false.
bool readu32_str(UTIStream& stream, bool& done, uint32_t& word, uint32_t& read, uint32_t length);

}  // namespace admintool
