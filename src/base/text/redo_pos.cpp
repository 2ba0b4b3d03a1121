#include "base/text/redo_pos.h"

#include <charconv>
#include <iterator>

#include "base/text/ascii.h"
#include "base/text/bounded.h"

namespace admintool {
namespace {

constexpr size_t kMinimumLength = 10;
constexpr size_t kPageOffsetDigits = 4;

// A position's text, built from right to left.
class PositionText {
 public:
  PositionText(a_redo_pos position, const a_redo_pos_format& format) {
    const unsigned radix = format.hex_output ? 16 : 10;
    if (format.relative_output && format.start != kNoRedoPos) position -= format.start;
    if (format.page_output && format.page_size != 0) {
      PrependNumber(position % format.page_size, radix);
      PadTo(kPageOffsetDigits);
      Prepend(':');
      position /= format.page_size;
    }
    PrependNumber(position, radix);
    Prepend('0');
    PadTo(kMinimumLength);
  }

  std::string_view view() const { return {std::end(field_) - length_, length_}; }

 private:
  void Prepend(char c) { field_[sizeof field_ - ++length_] = c; }

  void PrependNumber(uint64_t value, unsigned radix) {
    do {
      Prepend(kUpperHexDigits[value % radix]);
      value /= radix;
    } while (value != 0);
  }

  void PadTo(size_t length) {
    while (length_ < length) Prepend('0');
  }

  char field_[kRedoPosTextSize - 1];
  size_t length_ = 0;
};

}  // namespace

void RedoPosToString(a_redo_pos position, char* buffer, size_t size) {
  RedoPosCustomString(position, buffer, size, {});
}

std::string RedoPosToString(a_redo_pos position) { return RedoPosCustomString(position, {}); }

void RedoPosCustomString(a_redo_pos position, char* buffer, size_t size,
                         const a_redo_pos_format& format) {
  ut_strcpy(buffer, size, PositionText(position, format).view());
}

std::string RedoPosCustomString(a_redo_pos position, const a_redo_pos_format& format) {
  return std::string(PositionText(position, format).view());
}

a_redo_pos StringToRedoPos(std::string_view text) {
  a_redo_pos position = 0;  // Left alone when the conversion fails.
  std::from_chars(text.data(), text.data() + text.size(), position);
  return position;
}

}  // namespace admintool
