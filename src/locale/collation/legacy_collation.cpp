/*
 * Compares, maps and hashes texts by tables with one entry for each byte. The constructor picks
 * the table of weights by case sensitivity, and the other methods look bytes up in it. Comparisons
 * and keys read through a small source class, so that memory and streams share one loop. In a
 * character of several bytes only the lead byte has a weight or a case mapping there, and the
 * following bytes are taken as they are.
 */
#include "locale/collation/legacy_collation.h"

#include <algorithm>
#include <cmath>

#include "base/streams/buffering_streams.h"
#include "locale/collation/key_writer.h"

namespace admintool {
namespace {

constexpr size_t kBlockSize = 256;

// A source hands out the bytes of a text one by one, and then this, which is below every byte.
constexpr int kEnd = -1;

class MemorySource {
 public:
  explicit MemorySource(std::string_view text) : next_(text.begin()), end_(text.end()) {}

  // The cast keeps bytes from 128 up from turning negative, where 255 would look like kEnd.
  int Next() { return next_ == end_ ? kEnd : static_cast<uint8_t>(*next_++); }

 private:
  std::string_view::iterator next_;
  std::string_view::iterator end_;
};

class StreamSource {
 public:
  // A stream that is buffered already needs no second buffer. With a given length, reading ahead
  // would take bytes that belong to whatever comes after the value.
  explicit StreamSource(UTIStream& input, size_t length = kWholeStream)
      : buffer_(input, block_, sizeof block_),
        input_(input.get_buffered() != nullptr || length != kWholeStream ? input : buffer_),
        left_(length) {}

  int Next() {
    uint8_t byte;
    // The count is tested first, so that no byte beyond the value is taken from the stream.
    if (left_ == 0 || input_.get(byte) == 0) return kEnd;
    --left_;
    return byte;
  }

 private:
  uint8_t block_[kBlockSize];
  UTIStreamBuffer buffer_;
  UTIStream& input_;  // reading ahead is only for a value that takes up the whole stream
  size_t left_;
};

// The order of two texts of which at least one has ended.
int OrderAtEnd(int byte1, int byte2) { return (byte1 != kEnd) - (byte2 != kEnd); }

void PutWeight(KeyWriter& key, uint8_t weight) { key.Put(weight); }

// The older form keeps 0 out of the key's weights, but for the escape of the weight 254.
void PutCompatibleWeight(KeyWriter& key, uint8_t weight) {
  constexpr uint8_t kFirstEscapedWeight = 254;
  constexpr uint8_t kEscape = 255;
  // Weight 0 becomes 1 and 253 becomes 254, while 254 turns into 255 0 and 255 into 255 1. The
  // order of the weights is kept.
  if (weight < kFirstEscapedWeight) return key.Put(weight + 1);
  key.Put(kEscape);
  key.Put(weight - kFirstEscapedWeight);
}

}  // namespace

LegacyCollation::LegacyCollation(const CollationInfo& collation, const CharsetInfo& charset,
                                 const a_packed_collation_order& order,
                                 const UTCollationTailoring& tailoring)
    : UTCollationImplementationBase(collation, charset, order, tailoring) {
  // Every setting other than CASE_INSENSITIVE uses the sensitive table.
  const bool ignore_case = tailoring.case_sensitivity() == CASE_INSENSITIVE;
  std::ranges::copy(ignore_case ? order.insensitive : order.sensitive, sortpos_);
  std::ranges::copy(order.tolower, tolower_);
  std::ranges::copy(order.toupper, toupper_);
}

// Only the first byte is looked at, so a character of several bytes is classed by its lead byte.
// The same goes for the next two tests.
bool LegacyCollation::do_is_alpha(std::string_view text) const {
  return (flags(text.front()) & char_attribute::kLetter) != 0;
}

bool LegacyCollation::do_is_num(std::string_view text) const {
  return (flags(text.front()) & char_attribute::kDigit) != 0;
}

bool LegacyCollation::do_is_space(std::string_view text) const {
  return (flags(text.front()) & char_attribute::kSpace) != 0;
}

template <typename Source>
int LegacyCollation::Compare(Source& source1, Source& source2) const {
  for (unsigned following = 0;;) {
    const int byte1 = source1.Next();
    const int byte2 = source2.Next();
    if (byte1 == kEnd || byte2 == kEnd) return OrderAtEnd(byte1, byte2);
    // Lead bytes go by weight, so two letters with the same weight count as equal here. Following
    // bytes have no weight of their own and are compared by value.
    const int difference = following > 0 ? byte1 - byte2 : sortpos_[byte1] - sortpos_[byte2];
    if (difference != 0) return difference;
    following = following > 0 ? following - 1 : nbytes_following(byte1);
  }
}

int LegacyCollation::trancmp(std::string_view text1, std::string_view text2) const {
  MemorySource source1(text1), source2(text2);
  return Compare(source1, source2);
}

int LegacyCollation::trancmp(UTIStream& input1, size_t, UTIStream& input2, size_t) const {
  StreamSource source1(input1), source2(input2);
  return Compare(source1, source2);
}

int LegacyCollation::compare_character(std::string_view char1, std::string_view char2) const {
  // Both are cut to the shorter length first, so the sizes decide only when the common bytes
  // agree: sizes 1 and 3 give -2.
  const size_t common = std::min(char1.size(), char2.size());
  const int order = trancmp(char1.substr(0, common), char2.substr(0, common));
  return order != 0 ? order : static_cast<int>(std::ssize(char1) - std::ssize(char2));
}

// `following` belongs to the caller and lives on between calls, so a character that is split
// between two blocks is still mapped correctly.
void LegacyCollation::MapBytes(LetterCase to, std::span<char> text, unsigned& following) const {
  const uint8_t* table = to == LetterCase::kUpper ? toupper_ : tolower_;
  for (char& c : text) {
    if (following > 0) {
      --following;
    } else {
      // The count has to be read before the byte is replaced, since the flags belong to the
      // original lead byte.
      following = nbytes_following(c);
      c = table[static_cast<uint8_t>(c)];
    }
  }
}

size_t LegacyCollation::map_character(LetterCase to, std::span<char> dest,
                                      std::string_view src) const {
  // A character of several bytes has no entry in the case tables and is copied as it is, as far as
  // `dest` holds it.
  if (src.size() != 1 || dest.empty()) return src.copy(dest.data(), dest.size());
  dest[0] = (to == LetterCase::kUpper ? toupper_ : tolower_)[static_cast<uint8_t>(src[0])];
  return 1;
}

size_t LegacyCollation::map_text(LetterCase to, std::span<char> dest, std::string_view src) const {
  const size_t length = std::min(dest.size(), src.size());
  std::char_traits<char>::move(dest.data(), src.data(), length);  // they may be the same bytes
  // Mapping starts afresh at the first byte, so `src` must begin with a whole character.
  unsigned following = 0;
  MapBytes(to, dest.first(length), following);
  return length;
}

size_t LegacyCollation::map_stream(LetterCase to, UTOStream& output, UTIStream& input) const {
  size_t written = 0;
  unsigned following = 0;
  char block[kBlockSize];
  while (const size_t count = input.get(block, sizeof block)) {
    MapBytes(to, {block, count}, following);
    const size_t accepted = output.put(block, count);
    written += accepted;
    // The output took less than it was given, so reading more would be of no use. The result
    // counts only the bytes it took.
    if (accepted < count) break;
  }
  return written;
}

// Holds only if each byte weighs as much as both its lower and its upper form. One byte that
// differs is enough to answer false.
bool LegacyCollation::case_translation_preserves_sort_order() const {
  for (size_t byte = 0; byte < kByteValues; ++byte) {
    const uint8_t weight = sortpos_[byte];
    if (sortpos_[tolower_[byte]] != weight || sortpos_[toupper_[byte]] != weight) return false;
  }
  return true;
}

uint32_t LegacyCollation::id_hash(std::string_view text) const {
  constexpr uint32_t kSeed = 5381;
  constexpr uint32_t kMultiplier = 33;
  uint32_t hash = kSeed;
  // Using weights instead of bytes gives letters of equal weight the same hash. A single byte of
  // weight 10 yields 5381 * 33 + 10 = 177583. Longer texts wrap around at 32 bits.
  for (const uint8_t byte : AsBytes(text)) hash = hash * kMultiplier + sortpos_[byte];
  return hash;
}

double LegacyCollation::hist_hash(std::string_view text, size_t hash_bytes) const {
  double hash = 0;
  for (size_t i = 0; i < hash_bytes; ++i) {
    // The weights become digits of a number, the first one the highest, and a text that is too
    // short is filled up with zeros. hist_unhash takes this number apart again.
    hash = hash * kByteValues + (i < text.size() ? sortpos_[static_cast<uint8_t>(text[i])] : 0);
  }
  return hash;
}

char LegacyCollation::ByteOfWeight(double weight) const {
  if (weight == 0) return '\0';
  // Several bytes may share a weight, and the lowest one above 0 is chosen. Byte 0 is considered
  // last, as it would end the text, and a weight that no byte has gives a question mark.
  const uint8_t* found = std::find(sortpos_ + 1, std::end(sortpos_), weight);
  if (found != std::end(sortpos_)) return static_cast<char>(found - sortpos_);
  return sortpos_[0] == weight ? '\0' : '?';
}

void LegacyCollation::hist_unhash(double hash, std::span<char> text, size_t hash_bytes) const {
  const size_t length = std::min(hash_bytes, text.size() - 1);
  text[length] = '\0';
  // Digits come off from the last position to the first. With two hash bytes, 42 * kByteValues + 5
  // gives weight 5 for position 1 and then 42 for position 0. Positions that do not fit into the
  // text are still divided away, or the earlier ones would get wrong digits.
  for (size_t i = hash_bytes; i-- > 0; hash = std::floor(hash / kByteValues)) {
    if (i < length) text[i] = ByteOfWeight(std::floor(std::fmod(hash, kByteValues)));
  }
}

template <typename Source, typename WeightWriter>
size_t LegacyCollation::WriteKey(MutableByteView key, Source& source,
                                 WeightWriter put_weight) const {
  KeyWriter writer(key);
  unsigned following = 0;
  // The room is tested before the source is asked, so a full key takes no further byte from a
  // stream.
  for (int byte; !writer.full() && (byte = source.Next()) != kEnd;) {
    if (following > 0) {
      writer.Put(byte);
      --following;
    } else {
      // `put_weight` decides the form of the weight, which may take two bytes, whereas following
      // bytes look the same in both forms.
      put_weight(writer, sortpos_[byte]);
      following = nbytes_following(byte);
    }
  }
  return writer.Finish();
}

size_t LegacyCollation::sortkey_prefix(MutableByteView key, std::string_view src) const {
  MemorySource source(src);
  return WriteKey(key, source, PutWeight);
}

size_t LegacyCollation::sortkey_prefix(MutableByteView key, UTIStream& src, size_t length) const {
  StreamSource source(src, length);
  return WriteKey(key, source, PutWeight);
}

size_t LegacyCollation::sortkey_prefix_compat(MutableByteView key, UTIStream& src, size_t) const {
  StreamSource source(src);
  return WriteKey(key, source, PutCompatibleWeight);
}

}  // namespace admintool
