// Transaction-log positions and their text. Every text has at least ten characters and at least one
// leading zero; scripts and replication peers carry it in that form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace admintool {

// A byte offset in the log stream, continuous across a chain of renamed logs.
using a_redo_pos = uint64_t;

inline constexpr a_redo_pos kNoRedoPos = ~a_redo_pos{0};

// A buffer size, terminator included, that holds any position in any format.
inline constexpr size_t kRedoPosTextSize = 27;

struct a_redo_pos_format {
  bool hex_output = false;       // Upper-case hexadecimal in place of decimal.
  bool relative_output = false;  // Subtract `start`, if there is one.
  bool page_output = false;      // As "page:offset", if `page_size` is not 0.
  a_redo_pos start = kNoRedoPos;
  uint32_t page_size = 0;
};

// The buffer forms terminate the text and cut it to the buffer.
void RedoPosToString(a_redo_pos position, char* buffer, size_t size);
std::string RedoPosToString(a_redo_pos position);
void RedoPosCustomString(a_redo_pos position, char* buffer, size_t size,
                         const a_redo_pos_format& format);
std::string RedoPosCustomString(a_redo_pos position, const a_redo_pos_format& format);

// The position whose decimal digits begin the text; 0 when there are none or they overflow.
a_redo_pos StringToRedoPos(std::string_view text);

}  // namespace admintool
