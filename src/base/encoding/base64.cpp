#include "base/encoding/base64.h"

#include <array>
#include <optional>

#include "base/streams/memory_streams.h"

namespace admintool {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPadding = '=';
constexpr std::string_view kLineBreak = "\r\n";
constexpr size_t kLongestStreamLine = 76;

// A group is three bytes of eight bits, or four characters of six.
constexpr size_t kGroupBytes = 3;
constexpr size_t kGroupCharacters = 4;
constexpr unsigned kCharacterBits = 6;

constexpr uint8_t kNotInAlphabet = 0xFF;
constexpr std::array<uint8_t, 256> kCharacterValues = [] {
  std::array<uint8_t, 256> values{};
  values.fill(kNotInAlphabet);
  for (size_t i = 0; i < kAlphabet.size(); ++i)
    values[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  return values;
}();

// False when the output refuses anything.
bool Encode(UTOStream& output, UTIStream& input, size_t line_length) {
  size_t column = 0;
  for (size_t length = kGroupBytes; length == kGroupBytes;) {
    uint8_t bytes[kGroupBytes] = {};
    length = ReadFully(input, bytes);
    if (length == 0) break;

    uint32_t bits = uint32_t{bytes[0]} << 16 | uint32_t{bytes[1]} << 8 | bytes[2];
    char group[kGroupCharacters];
    for (size_t i = kGroupCharacters; i-- > 0; bits >>= kCharacterBits) {
      group[i] = i <= length ? kAlphabet[bits % kAlphabet.size()] : kPadding;
    }
    if (output.put(group, sizeof group) != sizeof group) return false;

    column += kGroupCharacters;
    if (column == line_length) {
      if (output.put(kLineBreak) != kLineBreak.size()) return false;
      column = 0;
    }
  }
  return true;
}

// Decodes the next group and returns the number of its bytes: 0 at the end of the input, and none
// when the group is bad or incomplete.
std::optional<size_t> DecodeGroup(UTIStream& input, uint8_t (&bytes)[kGroupBytes]) {
  uint8_t group[kGroupCharacters];
  size_t count = 0;
  while (count < kGroupCharacters && input.get(group[count]) == 1) {
    if (group[count] != '\r' && group[count] != '\n') ++count;
  }
  if (count == 0) return 0;
  if (count < kGroupCharacters) return std::nullopt;

  if (group[3] == kPadding) count = group[2] == kPadding ? 2 : 3;
  uint32_t bits = 0;
  for (size_t i = 0; i < kGroupCharacters; ++i) {
    const uint8_t value = i < count ? kCharacterValues[group[i]] : 0;
    if (value == kNotInAlphabet) return std::nullopt;
    bits = bits << kCharacterBits | value;
  }
  for (size_t i = kGroupBytes; i-- > 0; bits >>= 8) bytes[i] = static_cast<uint8_t>(bits);
  return count - 1;
}

}  // namespace

size_t base64_encode(char* destination, const void* source, size_t length, size_t line_length) {
  if (line_length % kGroupCharacters != 0) return kBase64Error;
  UTBufIStream input(source, length);
  UTBufOStream output(destination, Base64EncodedLength(length, line_length));
  Encode(output, input, line_length);
  return output.Length();
}

std::string base64_encode(std::string_view bytes) {
  std::string text(Base64EncodedLength(bytes.size()), '\0');
  base64_encode(text.data(), bytes.data(), bytes.size(), 0);
  return text;
}

size_t base64_decode(void* destination, const char* source, size_t length) {
  UTBufIStream input(source, length);
  UTBufOStream output(destination, Base64MaxDecodedLength(length));
  while (!input.eof()) {
    size_t total = 0;
    if (!base64_decode(output, input, total)) return kBase64Error;
  }
  return output.Length();
}

bool base64_encode(UTOStream& output, UTIStream& input, uint16_t line_length,
                   bool insert_line_breaks) {
  if (line_length % kGroupCharacters != 0) return false;
  if (!insert_line_breaks) return Encode(output, input, 0);
  const bool usable = line_length != 0 && line_length <= kLongestStreamLine;
  return Encode(output, input, usable ? line_length : kLongestStreamLine);
}

bool base64_decode(UTOStream& output, UTIStream& input, size_t& total) {
  total = 0;
  while (true) {
    uint8_t bytes[kGroupBytes];
    const std::optional<size_t> length = DecodeGroup(input, bytes);
    if (!length) return false;
    const size_t accepted = output.put(bytes, *length);
    total += accepted;
    if (accepted < kGroupBytes) return accepted == *length;
  }
}

}  // namespace admintool
