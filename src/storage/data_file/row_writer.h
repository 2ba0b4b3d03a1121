#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/streams/output_stream.h"

namespace admintool {

class CharsetInfo;

// Writes rows in the text form of the data files (docs/data-files.md). The outcome does not depend
// on how a value is cut into pieces. A failure shows in the stream.
class RowWriter {
 public:
  // `charset` is that of the texts; null for the operating system's.
  RowWriter(UTOStream& output, char escape_char, const CharsetInfo* charset);

  void Null() { StartField(); }
  // Numbers, dates and times are texts, too.
  void Text(std::string_view value);
  void Binary(std::string_view value);

  // For a long value: its first piece, which is not empty, then the others, then the end.
  void StartLongValue(std::string_view piece, bool binary);
  void ContinueLongValue(std::string_view piece);
  void EndLongValue();

  void EndRow() {
    output_.put(uint8_t{'\n'});
    in_row_ = false;
  }

 private:
  void StartField() {
    if (in_row_) output_.put(uint8_t{','});
    in_row_ = true;
  }
  void PutEscaped(std::string_view text);
  // Leaves out a character that the end of the text cuts short, and gives what it printed.
  size_t PutEscapedPiece(std::string_view text);
  void PutHex(std::string_view bytes);

  UTOStream& output_;
  char escape_char_;
  const uint8_t* attributes_;
  bool in_row_ = false;
  bool long_value_is_binary_ = false;
  std::string unwritten_;  // of a long text, the start of a character that the next piece completes
};

}  // namespace admintool
