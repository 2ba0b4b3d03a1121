#include "base/streams/bit_string.h"

#include <algorithm>

#include "base/bytes.h"

namespace admintool {
namespace {

constexpr uint32_t kWordBits = 32;
constexpr uint32_t kByteBits = 8;
constexpr uint32_t kAllOnes = UINT32_MAX;

// The fields of a lead word above its literal count.
constexpr uint32_t kFillOnesBit = 1U << 6;
constexpr uint32_t kFillShift = 7;

MutableByteView WordBytes(uint32_t& word) {
  return {reinterpret_cast<uint8_t*>(&word), sizeof word};
}

bool GetWord(UTIStream& stream, uint32_t& word) {
  if (ReadFully(stream, WordBytes(word)) == sizeof word) return true;
  word = 0;
  return false;
}

// The `bits` most significant bits of a value, 0 to 32 of them.
uint32_t LeadingBits(uint32_t value, uint32_t bits) {
  return bits < kWordBits ? value & ~(kAllOnes >> bits) : value;
}

// The number of bits in the next word of a string.
uint32_t NextWordBits(uint32_t read, uint32_t length) {
  return read < length ? std::min(length - read, kWordBits) : 0;
}

}  // namespace

BitStringGroup BitStringGroup::FromLeadWord(uint32_t word) {
  return {word >> kFillShift, (word & kFillOnesBit) != 0, word & kMaxLiterals};
}

uint32_t BitStringGroup::LeadWord() const {
  return fill << kFillShift | (fill_ones ? kFillOnesBit : 0) | literals;
}

InputBitString::InputBitString(UTIStream& stream) : _stream(stream) {
  GetWord(_stream, _bit_length);
  _words_left = BitStringWords(_bit_length);
  LoadGroup();
}

bool InputBitString::ReadWordNoSwap(uint32_t& word) {
  word = 0;
  if (!LoadGroup()) return false;
  --_words_left;
  if (_lead_word.fill != 0) {
    --_lead_word.fill;
    word = _lead_word.fill_ones ? kAllOnes : 0;
    return true;
  }
  --_lead_word.literals;
  return GetWord(_stream, word) || Finish();
}

bool InputBitString::ReadUInt32(uint32_t& word) {
  const bool found = ReadWordNoSwap(word);
  word = ByteSwap(word);
  return found;
}

uint32_t InputBitString::ReadWords(uint32_t* buffer, uint32_t maximum) {
  uint32_t count = 0;
  while (count < maximum && ReadWordNoSwap(buffer[count])) ++count;
  return count;
}

uint32_t InputBitString::Skip(uint32_t count) {
  while (count != 0 && LoadGroup()) {
    const bool literal = _lead_word.fill == 0;
    uint32_t& pending = literal ? _lead_word.literals : _lead_word.fill;
    const uint32_t wanted = std::min(count, pending);
    const auto skipped = static_cast<uint32_t>(
        literal ? _stream.skip(wanted * sizeof(uint32_t)) / sizeof(uint32_t) : wanted);
    pending -= skipped;
    _words_left -= skipped;
    count -= skipped;
    if (skipped < wanted) Finish();
  }
  return count;
}

// Makes a group with pending words the current one; false at the end.
bool InputBitString::LoadGroup() {
  while (_lead_word.fill == 0 && _lead_word.literals == 0) {
    uint32_t word = 0;
    if (_words_left == 0 || !GetWord(_stream, word)) return Finish();
    // A damaged group cannot deliver more words than the length calls for.
    _lead_word = BitStringGroup::FromLeadWord(word);
    _lead_word.fill = std::min(_lead_word.fill, _words_left);
    _lead_word.literals = std::min(_lead_word.literals, _words_left - _lead_word.fill);
  }
  return true;
}

bool InputBitString::Finish() {
  _done = true;
  _words_left = 0;
  _lead_word = {};
  return false;
}

OutputBitString::OutputBitString(UTOStream& stream, uint32_t bit_length) : _stream(stream) {
  _stream.put(&bit_length, sizeof bit_length);
}

void OutputBitString::WriteLiteral(uint32_t word) {
  _buffer[++_lead_word.literals] = word;
  if (_lead_word.literals == BitStringGroup::kMaxLiterals) Flush();
}

void OutputBitString::WriteUInt32(uint32_t word) { WriteLiteral(ByteSwap(word)); }

void OutputBitString::Flush() {
  if (_lead_word.fill == 0 && _lead_word.literals == 0) return;
  _buffer[0] = _lead_word.LeadWord();
  _stream.put(_buffer.data(), (1 + _lead_word.literals) * sizeof(uint32_t));
  _lead_word = {};
}

uint32_t OutputBitString::WriteLiterals(InputBitString& input, uint32_t count) {
  uint32_t word = 0;
  while (count != 0 && input.CountFill() == 0 && input.CountLiterals() != 0 &&
         input.ReadWordNoSwap(word)) {
    WriteLiteral(word);
    --count;
  }
  return count;
}

uint32_t OutputBitString::CopyIBS_words(InputBitString& input, uint32_t count) {
  uint32_t word = 0;
  while (count != 0 && input.ReadWordNoSwap(word)) {
    WriteCompressed(word);
    --count;
    count -= CopyFill(input, count);
  }
  return count;
}

uint32_t OutputBitString::CopyIBS(InputBitString& input, uint32_t bits) {
  const uint32_t tail_bits = bits % kWordBits;
  const uint32_t missing_words = CopyIBS_words(input, bits / kWordBits);
  uint32_t tail = 0;
  if (tail_bits == 0 || !input.ReadUInt32(tail)) return missing_words * kWordBits + tail_bits;
  WriteLeadingBits(tail, tail_bits);
  return 0;
}

uint32_t OutputBitString::CopyIBS(InputBitString& input, uint32_t start, uint32_t length) {
  if (input.Skip(start / kWordBits) != 0) return length;
  const uint32_t shift = start % kWordBits;
  return shift == 0 ? CopyIBS(input, length) : CopyShifted(input, shift, length);
}

void OutputBitString::WriteFill(bool ones, uint32_t count) {
  while (count != 0) {
    if (_lead_word.literals != 0 || _lead_word.fill_ones != ones ||
        _lead_word.fill == BitStringGroup::kMaxFill) {
      Flush();
    }
    const uint32_t added = std::min(count, BitStringGroup::kMaxFill - _lead_word.fill);
    _lead_word.fill_ones = ones;
    _lead_word.fill += added;
    count -= added;
  }
}

void OutputBitString::WriteCompressed(uint32_t word) {
  if (word == 0 || word == kAllOnes) return WriteFill(word != 0, 1);
  WriteLiteral(word);
}

void OutputBitString::WriteLeadingBits(uint32_t value, uint32_t bits) {
  WriteCompressed(ByteSwap(LeadingBits(value, bits)));
}

// Copies at most `maximum` of the input's pending fill words and returns their number.
uint32_t OutputBitString::CopyFill(InputBitString& input, uint32_t maximum) {
  const uint32_t count = std::min(input.CountFill(), maximum);
  WriteFill(input.CountOnes() != 0, count);
  input.Skip(count);
  return count;
}

// Each output word is the end of one input word, from bit `shift` on, and the start of the next.
uint32_t OutputBitString::CopyShifted(InputBitString& input, uint32_t shift, uint32_t length) {
  const uint32_t carried_bits = kWordBits - shift;
  uint32_t current = 0;
  if (length == 0 || !input.ReadUInt32(current)) return length;

  while (length != 0) {
    // Shifting changes nothing inside a run of equal bits.
    if (current == (input.CountOnes() != 0 ? kAllOnes : 0)) {
      length -= CopyFill(input, length / kWordBits) * kWordBits;
      if (length == 0) break;
    }
    uint32_t next = 0;
    const bool input_ended = length > carried_bits && !input.ReadUInt32(next);
    const uint32_t bits = std::min(length, input_ended ? carried_bits : kWordBits);
    WriteLeadingBits(current << shift | next >> carried_bits, bits);
    length -= bits;
    if (input_ended) break;
    current = next;
  }
  return length;
}

uint32_t readu32_u64(uint64_t& value, uint32_t& read, uint32_t length) {
  const uint32_t bits = NextWordBits(read, length);
  const uint32_t word = LeadingBits(static_cast<uint32_t>(value >> kWordBits), bits);
  value <<= bits;
  read += bits;
  return word;
}

uint32_t readword_bin(UTIStream& stream, bool& done, uint32_t& read, uint32_t length) {
  const uint32_t wanted_bits = NextWordBits(read, length);
  uint32_t word = 0;
  const size_t bytes =
      ReadFully(stream, WordBytes(word).first((wanted_bits + kByteBits - 1) / kByteBits));
  if (bytes == 0) done = true;
  const uint32_t bits = std::min(wanted_bits, static_cast<uint32_t>(bytes) * kByteBits);
  read += bits;
  return ByteSwap(LeadingBits(ByteSwap(word), bits));
}

bool readu32_str(UTIStream& stream, bool& done, uint32_t& word, uint32_t& read, uint32_t length) {
  const uint32_t wanted_bits = NextWordBits(read, length);
  word = 0;
  uint32_t bits = 0;
  for (uint8_t digit = 0; bits < wanted_bits && stream.get(digit) == 1; ++bits, ++read) {
    if (digit != '0' && digit != '1') {
      done = true;
      return false;
    }
    if (digit == '1') word |= 1U << (kWordBits - 1 - bits);
  }
  if (bits == 0) done = true;
  return true;
}

}  // namespace admintool
