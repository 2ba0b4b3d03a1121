// Base64 as RFC 4648 defines it, with padding. Lines end in a carriage return and a line feed, and
// their length must be a multiple of 4. The decoders skip both characters wherever they stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace admintool {

class UTIStream;
class UTOStream;

// What the buffer forms return for a bad line length or bad input.
inline constexpr size_t kBase64Error = ~size_t{0};

// The room that the buffer forms need.
constexpr size_t Base64EncodedLength(size_t length, size_t line_length = 0) {
  const size_t characters = (length + 2) / 3 * 4;
  return characters + (line_length == 0 ? 0 : characters / line_length * 2);
}
constexpr size_t Base64MaxDecodedLength(size_t length) { return length / 4 * 3; }

// Returns the number of characters written; there is no terminator. A line length of 0 means no
// line breaks.
size_t base64_encode(char* destination, const void* source, size_t length, size_t line_length);

// The encoding on one line.
std::string base64_encode(std::string_view bytes);

// Returns the number of bytes written. Encodings joined end to end decode as one.
size_t base64_decode(void* destination, const char* source, size_t length);

// Encodes the whole input. With line breaks, a length outside 1 to 76 counts as 76. False for a bad
// line length or refused output.
bool base64_encode(UTOStream& output, UTIStream& input, uint16_t line_length,
                   bool insert_line_breaks);

// Decodes up to the end of the input or of the first padded group; `total` receives the number of
// bytes written. False for bad input or refused output.
bool base64_decode(UTOStream& output, UTIStream& input, size_t& total);

}  // namespace admintool
