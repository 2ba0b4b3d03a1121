// Renders bytes as the body of an SQL literal. The output arrives in pieces through a callback, so
// a value of any length needs no buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/function_ref.h"

namespace admintool {

using TextOutput = FunctionRef<void(std::string_view piece)>;

// Each byte as two upper-case hexadecimal digits.
void print_binary_string(std::string_view bytes, TextOutput output);

// Each byte as the escape character, "x" and two digits, between quotes when `enclose` is set.
void print_hex_string(std::string_view bytes, std::string_view quote, char escape, bool enclose,
                      TextOutput output);

// The text with control bytes written as hexadecimal escapes and the escape character doubled.
// `enclose` puts the quote around it; `double_quotes` doubles a one-character quote inside it.
//
// `attributes` are the 256 attribute bytes of the text's character set, whose two low bits count
// the bytes that follow a lead byte. A character of three or four bytes is then escaped whole if
// any of its bytes needs it, and all other bytes are judged singly. Without attributes the text is
// in the operating system's character set, and a lead byte shields the byte after it unless that
// is a control byte or a quote to be doubled. A character cut short has its lead byte escaped.
void print_ascii_string(std::string_view text, std::string_view quote, char escape, bool enclose,
                        bool double_quotes, TextOutput output, const uint8_t* attributes = nullptr);

// The same without quotes around it, for a text that goes on in a next piece: a character that the
// end of `text` cuts short is left out. Gives the length of what was printed, after which the rest
// of the text starts with a whole character. Printing a text in such pieces gives what printing it
// at once does.
size_t print_ascii_piece(std::string_view text, std::string_view quote, char escape,
                         bool double_quotes, TextOutput output,
                         const uint8_t* attributes = nullptr);

}  // namespace admintool
