// Drives a converter the hard way, for tests and fuzzers.
#pragma once

#include <string>
#include <vector>

#include "locale/charset/converter/converter.h"

namespace admintool::test {

// The sizes of the pieces into which a text is cut.
struct Cuts {
  size_t first = 4096;
  size_t later = 4096;
};

struct Converted {
  std::string text;
  ORV_CONV_RET result;

  bool operator==(const Converted&) const = default;
};

// The end of the input is announced by a call of its own. Each output piece has its own allocation,
// so that a sanitizer sees a write past it, and lies at an address as odd as its place in the text.
inline Converted ConvertInPieces(CharsetConverter& converter, std::string_view text, Cuts input,
                                 Cuts output) {
  converter.Reset();
  PivotBuffer pivot;
  Converted converted;
  size_t room_left = output.first;
  for (size_t size = input.first;; size = input.later) {
    const bool finish = text.empty();
    ByteView piece = AsBytes(text.substr(0, size));
    text.remove_prefix(piece.size());
    do {
      const size_t offset = converted.text.size() % 2;
      std::vector<uint8_t> buffer(offset + room_left);
      MutableByteView room = std::span(buffer).subspan(offset);
      converted.result = converter.ContinueConvert(pivot, room, piece, finish);
      converted.text += AsText(std::span(buffer).subspan(offset, room_left - room.size()));
      room_left = room.empty() ? output.later : room.size();
    } while (converted.result == ORV_CONV_DST_BUFFER_OVERRUN);
    if (finish || converted.result != ORV_CONV_OK) return converted;
  }
}

}  // namespace admintool::test
