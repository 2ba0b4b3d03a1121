#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

#include "base/text/literal.h"

namespace admintool {
namespace {

// The rules of a literal's body in a character set given by its attributes, applied to one byte or
// character after the other, as plainly as they can be written: whatever finds runs must give the
// same bytes.
class Reference {
 public:
  Reference(char escape, std::optional<char> quote, const uint8_t* attributes)
      : escape_(escape), quote_(quote), attributes_(attributes) {}

  // The body, and how much of the text it took: short of the end if `keep_cut_end` leaves out a
  // character that the end cuts short.
  std::pair<std::string, size_t> Print(std::string_view text, bool keep_cut_end) const {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
      const auto c = static_cast<uint8_t>(text[at]);
      if (IsDoubled(text[at])) {
        out.append(2, text[at++]);
        continue;
      }
      if (c < ' ') {
        Escape(text.substr(at++, 1), out);
        continue;
      }
      const size_t following = attributes_[c] & 0x03;
      if (following < 2) {
        out += text[at++];
        continue;
      }
      if (at + following >= text.size()) {  // cut short by the end
        if (keep_cut_end) return {out, at};
        Escape(text.substr(at++, 1), out);
        continue;
      }
      const std::string_view character = text.substr(at, 1 + following);
      bool unsafe = false;
      for (const char trail : character.substr(1)) {
        unsafe = unsafe || static_cast<uint8_t>(trail) < ' ' || IsDoubled(trail);
      }
      if (unsafe) {
        Escape(character, out);
      } else {
        out += character;
      }
      at += character.size();
    }
    return {out, text.size()};
  }

 private:
  bool IsDoubled(char c) const { return c == escape_ || c == quote_; }
  void Escape(std::string_view bytes, std::string& out) const {
    for (const char c : bytes) {
      const auto byte = static_cast<uint8_t>(c);
      out += escape_;
      out += 'x';
      out += "0123456789ABCDEF"[byte >> 4];
      out += "0123456789ABCDEF"[byte & 0x0F];
    }
  }

  char escape_;
  std::optional<char> quote_;
  const uint8_t* attributes_;
};

// Attributes in which the bytes from 0x80 on begin characters of one to four bytes, and some
// printable ASCII may too, which turns the wide scan off.
std::array<uint8_t, 256> Attributes(bool long_ascii) {
  std::array<uint8_t, 256> attributes{};
  for (int c = 0xC0; c < 0x100; ++c) attributes[c] = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
  if (long_ascii) attributes['m'] = 2;
  return attributes;
}

// Random texts of every length up to some hundreds, mostly printable ASCII so that runs form, with
// every byte value sown in at random places, through both entry points, with the quote doubled or
// not and with escapes that are ASCII, a control byte and a high byte.
TEST(LiteralRuns, GiveWhatJudgingEachByteGives) {
  std::mt19937 random(20261230);
  const auto plain_byte = [&] { return static_cast<char>(' ' + random() % 95); };
  for (const bool long_ascii : {false, true}) {
    const std::array<uint8_t, 256> attributes = Attributes(long_ascii);
    for (const char escape : {'\\', '!', '\x1B', '\xE9'}) {
      for (const bool double_quotes : {true, false}) {
        const std::optional<char> quote = double_quotes ? std::optional('\'') : std::nullopt;
        const Reference reference(escape, quote, attributes.data());
        for (size_t length = 0; length < 400; ++length) {
          for (int round = 0; round < 4; ++round) {
            std::string text(length, ' ');
            for (char& c : text) c = plain_byte();
            const size_t sown = length == 0 ? 0 : random() % (1 + length / 16);
            for (size_t i = 0; i < sown; ++i) text[random() % length] = static_cast<char>(random());

            std::string whole;
            print_ascii_string(
                text, "'", escape, /*enclose=*/false, double_quotes,
                [&](std::string_view piece) { whole += piece; }, attributes.data());
            ASSERT_EQ(whole, reference.Print(text, false).first) << length << ' ' << text;

            std::string piece;
            const size_t took = print_ascii_piece(
                text, "'", escape, double_quotes, [&](std::string_view p) { piece += p; },
                attributes.data());
            const auto [expected, expected_took] = reference.Print(text, true);
            ASSERT_EQ(piece, expected) << length << ' ' << text;
            ASSERT_EQ(took, expected_took) << length << ' ' << text;
          }
        }
      }
    }
  }
}

// Each byte value at each place of the blocks that are scanned at once, with and without a run
// long enough to be scanned behind it.
TEST(LiteralRuns, FindEveryByteAtEveryPlace) {
  const std::array<uint8_t, 256> attributes = Attributes(false);
  const Reference reference('\\', '\'', attributes.data());
  const std::string filler(200, 'x');
  for (int byte = 0; byte < 256; ++byte) {
    for (size_t at = 0; at < 80; ++at) {
      for (const size_t tail : {size_t{0}, size_t{3}, size_t{100}}) {
        const std::string text =
            filler.substr(0, at) + static_cast<char>(byte) + filler.substr(0, tail);
        std::string whole;
        print_ascii_string(
            text, "'", '\\', /*enclose=*/false, /*double_quotes=*/true,
            [&](std::string_view piece) { whole += piece; }, attributes.data());
        ASSERT_EQ(whole, reference.Print(text, false).first) << byte << ' ' << at << ' ' << tail;
      }
    }
  }
}

// Values of every byte, shorter and longer than the blocks they are spelt in and cut at each side
// of a block's end, come out as each byte spelt alone.
TEST(LiteralRuns, SpellEveryByteOfALongValue) {
  for (const size_t length : {0, 1, 2, 1023, 1024, 1025, 2048, 5000}) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
    std::string digits;
    std::string escapes = "\"";
    for (const char c : bytes) {
      char spelt[8];
      std::snprintf(spelt, sizeof spelt, "%02X", static_cast<uint8_t>(c));
      digits += spelt;
      escapes += std::string("%x") + spelt;
    }
    escapes += '"';

    std::string binary;
    print_binary_string(bytes, [&](std::string_view piece) { binary += piece; });
    EXPECT_EQ(binary, digits) << length;
    std::string hex;
    print_hex_string(bytes, "\"", '%', /*enclose=*/true, [&](std::string_view p) { hex += p; });
    EXPECT_EQ(hex, escapes) << length;
  }
}

}  // namespace
}  // namespace admintool
