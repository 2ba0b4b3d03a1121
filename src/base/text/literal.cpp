#include "base/text/literal.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "base/text/ascii.h"
#include "base/text/char_stepper.h"

namespace admintool {
namespace {

constexpr uint8_t kFollowingBytesMask = 0x03;

bool IsControl(char c) { return static_cast<uint8_t>(c) < ' '; }
char HighDigit(char c) { return kUpperHexDigits[static_cast<uint8_t>(c) >> 4]; }
char LowDigit(char c) { return kUpperHexDigits[static_cast<uint8_t>(c) & 0x0F]; }

// Writes each byte as the `kWidth` characters that `spell` puts at its place, a block of bytes to
// an output call, so that a long value costs a call a block rather than a call a byte.
template <size_t kWidth, typename Spell>
void PrintSpelled(std::string_view bytes, TextOutput output, Spell spell) {
  constexpr size_t kBytesABlock = 1024;
  char block[kBytesABlock * kWidth];
  while (!bytes.empty()) {
    const size_t count = std::min(bytes.size(), kBytesABlock);
    for (size_t i = 0; i < count; ++i) spell(bytes[i], block + i * kWidth);
    output({block, count * kWidth});
    bytes.remove_prefix(count);
  }
}

void PrintEscapes(std::string_view bytes, char escape, TextOutput output) {
  PrintSpelled<4>(bytes, output, [escape](char c, char* at) {
    at[0] = escape;
    at[1] = 'x';
    at[2] = HighDigit(c);
    at[3] = LowDigit(c);
  });
}

enum class Treatment { kCopy, kDouble, kEscape, kCutShort };

// What to do with the next `length` bytes of a text.
struct Verdict {
  Treatment treatment;
  size_t length;
};

class EscapeRules {
 public:
  EscapeRules(char escape, std::optional<char> doubled_quote, const uint8_t* attributes)
      : escape_(escape), doubled_quote_(doubled_quote), attributes_(attributes) {}

  Verdict Judge(std::string_view rest) const {
    if (IsDoubled(rest.front())) return {Treatment::kDouble, 1};
    if (IsControl(rest.front())) return {Treatment::kEscape, 1};
    return attributes_ != nullptr ? JudgeByAttributes(rest) : JudgeInOsCharset(rest);
  }

  // The length of the run at the front of `text` that Judge would copy byte by byte, found without
  // its verdicts, since nearly every byte of a long text is such a byte. Sixteen bytes at a time,
  // then eight, while they are all printable ASCII other than the escape and the quote.
  size_t PlainRun(std::string_view text) const {
    if (attributes_ == nullptr) return 0;
    const auto* const bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int quote = doubled_quote_ ? static_cast<uint8_t>(*doubled_quote_) : -1;
    const auto escape = static_cast<uint8_t>(escape_);
    const auto is_plain = [&](uint8_t c) {
      return c >= ' ' && c != escape && c != quote && (attributes_[c] & kFollowingBytesMask) < 2;
    };
    size_t length = 0;
    if (text.size() < kWordRunMinimum || !AsciiIsSingleBytes()) {
      while (length < text.size() && is_plain(bytes[length])) ++length;
      return length;
    }
    const uint64_t escapes = kEveryByte * escape;
    const uint64_t quotes = quote < 0 ? escapes : kEveryByte * static_cast<uint8_t>(quote);
    // The blocks are tried again only after a plain word, so that a text of other characters than
    // ASCII, whose bytes go one at a time, does not pay for them at each byte.
    length = AsciiBlocks(bytes, text.size(), escape, quote);
    while (length < text.size()) {
      if (length + sizeof(uint64_t) <= text.size()) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + length, sizeof word);
        if ((AnyBelow(word, ' ') | (word & kHighBits) | AnyZero(word ^ escapes) |
             AnyZero(word ^ quotes)) == 0) {
          length += sizeof word;
          length += AsciiBlocks(bytes + length, text.size() - length, escape, quote);
          continue;
        }
      }
      if (!is_plain(bytes[length])) break;
      ++length;
    }
    return length;
  }

 private:
  static constexpr size_t kWordRunMinimum = 32;
  static constexpr uint64_t kEveryByte = 0x0101010101010101;
  static constexpr uint64_t kHighBits = kEveryByte * 0x80;

  // The length of the front of `bytes` that whole blocks of sixteen printable ASCII bytes, none of
  // them the escape or the quote, make up. Compared as signed bytes, those from 0x80 on are below
  // the space as well.
  static size_t AsciiBlocks(const uint8_t* bytes, size_t size, uint8_t escape, int quote) {
    constexpr size_t kBlock = sizeof(__m128i);
    const __m128i spaces = _mm_set1_epi8(' ');
    const __m128i escapes = _mm_set1_epi8(static_cast<char>(escape));
    const __m128i quotes = _mm_set1_epi8(static_cast<char>(quote < 0 ? escape : quote));
    const auto stops = [&](const uint8_t* at) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      return _mm_or_si128(
          _mm_cmplt_epi8(block, spaces),
          _mm_or_si128(_mm_cmpeq_epi8(block, escapes), _mm_cmpeq_epi8(block, quotes)));
    };
    size_t length = 0;
    for (; length + 4 * kBlock <= size; length += 4 * kBlock) {
      const uint8_t* const at = bytes + length;
      const __m128i any =
          _mm_or_si128(_mm_or_si128(stops(at), stops(at + kBlock)),
                       _mm_or_si128(stops(at + 2 * kBlock), stops(at + 3 * kBlock)));
      if (_mm_movemask_epi8(any) != 0) break;
    }
    for (; length + kBlock <= size; length += kBlock) {
      const auto found = static_cast<unsigned>(_mm_movemask_epi8(stops(bytes + length)));
      if (found != 0) return length + std::countr_zero(found);
    }
    return length;
  }

  // Nonzero if a byte of the word is zero, or below `limit` (at most 0x80).
  static uint64_t AnyZero(uint64_t word) { return (word - kEveryByte) & ~word & kHighBits; }
  static uint64_t AnyBelow(uint64_t word, uint8_t limit) {
    return (word - kEveryByte * limit) & ~word & kHighBits;
  }

  // Whether no byte of printable ASCII begins a character of three or four bytes, as in every
  // character set that is a superset of ASCII; the words are taken whole only then. Asked of long
  // texts only, and once.
  bool AsciiIsSingleBytes() const {
    if (!ascii_is_single_bytes_) {
      ascii_is_single_bytes_ = true;
      for (unsigned c = ' '; c < 0x80; ++c) {
        if ((attributes_[c] & kFollowingBytesMask) >= 2) ascii_is_single_bytes_ = false;
      }
    }
    return *ascii_is_single_bytes_;
  }

  bool IsDoubled(char c) const { return c == escape_ || c == doubled_quote_; }

  Verdict JudgeByAttributes(std::string_view rest) const {
    const size_t following = attributes_[static_cast<uint8_t>(rest.front())] & kFollowingBytesMask;
    if (following < 2) return {Treatment::kCopy, 1};
    if (following >= rest.size()) return {Treatment::kCutShort, 1};
    const std::string_view trail = rest.substr(1, following);
    const bool unsafe = std::any_of(trail.begin(), trail.end(),
                                    [&](char c) { return IsControl(c) || IsDoubled(c); });
    return {unsafe ? Treatment::kEscape : Treatment::kCopy, 1 + following};
  }

  Verdict JudgeInOsCharset(std::string_view rest) const {
    const unsigned following = os_charset_.nbytes_following(static_cast<uint8_t>(rest.front()));
    if (following != 1 && following != 2) return {Treatment::kCopy, 1};
    // No character set has a quote as a trail byte, so this one would end the literal.
    if (rest.size() == 1) return {Treatment::kCutShort, 1};
    if (rest[1] == doubled_quote_) return {Treatment::kEscape, 1};
    return {IsControl(rest[1]) ? Treatment::kEscape : Treatment::kCopy, 2};
  }

  char escape_;
  std::optional<char> doubled_quote_;
  const uint8_t* attributes_;
  mutable std::optional<bool> ascii_is_single_bytes_;
  const CharStepper& os_charset_ = OsCharStepper();
};

}  // namespace

void print_binary_string(std::string_view bytes, TextOutput output) {
  PrintSpelled<2>(bytes, output, [](char c, char* at) {
    at[0] = HighDigit(c);
    at[1] = LowDigit(c);
  });
}

void print_hex_string(std::string_view bytes, std::string_view quote, char escape, bool enclose,
                      TextOutput output) {
  enclose = enclose && !quote.empty();
  if (enclose) output(quote);
  PrintEscapes(bytes, escape, output);
  if (enclose) output(quote);
}

namespace {

// Prints the body of the text and gives the length of what it printed: all of it, unless
// `keep_cut_end` leaves out a character that the end of the text cuts short.
size_t PrintBody(std::string_view text, const EscapeRules& rules, char escape, bool keep_cut_end,
                 TextOutput output) {
  const size_t size = text.size();
  size_t run = 0;  // The bytes at the front of the text that pass unchanged.
  while (run < text.size()) {
    run += rules.PlainRun(text.substr(run));
    if (run == text.size()) break;
    const auto [treatment, length] = rules.Judge(text.substr(run));
    if (treatment == Treatment::kCopy) {
      run += length;
      continue;
    }
    if (run != 0) output(text.substr(0, run));
    if (treatment == Treatment::kCutShort && keep_cut_end) return size - (text.size() - run);
    if (treatment == Treatment::kDouble) {
      const char pair[] = {text[run], text[run]};
      output({pair, sizeof pair});
    } else {
      PrintEscapes(text.substr(run, length), escape, output);
    }
    text.remove_prefix(run + length);
    run = 0;
  }
  if (run != 0) output(text);
  return size;
}

EscapeRules RulesFor(std::string_view quote, char escape, bool double_quotes,
                     const uint8_t* attributes) {
  const bool doubling = double_quotes && quote.size() == 1;
  return {escape, doubling ? std::optional(quote.front()) : std::nullopt, attributes};
}

}  // namespace

void print_ascii_string(std::string_view text, std::string_view quote, char escape, bool enclose,
                        bool double_quotes, TextOutput output, const uint8_t* attributes) {
  enclose = enclose && !quote.empty();
  const EscapeRules rules = RulesFor(quote, escape, double_quotes, attributes);
  if (enclose) output(quote);
  PrintBody(text, rules, escape, /*keep_cut_end=*/false, output);
  if (enclose) output(quote);
}

size_t print_ascii_piece(std::string_view text, std::string_view quote, char escape,
                         bool double_quotes, TextOutput output, const uint8_t* attributes) {
  return PrintBody(text, RulesFor(quote, escape, double_quotes, attributes), escape,
                   /*keep_cut_end=*/true, output);
}

}  // namespace admintool
