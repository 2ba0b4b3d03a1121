#pragma once

#include <cstdint>
#include <string>

#include "base/streams/input_stream.h"
#include "dbserver/types/status.h"

namespace dbserver {

// Cuts the text of a data file into fields (docs/data-files.md). It takes two liberties for files
// written by hand: a text without a comma may lack its quotes, and a line may end in CR LF.
class RowReader {
 public:
  struct Field {
    enum class Kind : uint8_t { kNull, kText, kBinary };

    Kind kind = Kind::kNull;
    std::string bytes;
    bool ends_row = false;
  };

  RowReader(admintool::UTBufferedIStream& input, char escape) : input_(input), escape_(escape) {}

  // Ask between rows.
  bool AtEnd() { return Peek() == kEnd; }
  // Reuses the field's buffer. A last row without its line feed fails: the file was cut.
  Status Read(Field& field);

 private:
  static constexpr int kEnd = -1;

  int Peek();
  bool Accept(char c);
  void ReadUntil(char first_stop, char second_stop, std::string& bytes);
  void ReadQuoted(std::string& bytes);
  Status ReadBare(Field& field);
  void ReadEscape(std::string& bytes);

  admintool::UTBufferedIStream& input_;
  char escape_;
};

}  // namespace dbserver
