#pragma once

#include <cstdint>
#include <string>

#include "base/streams/input_stream.h"
#include "dbserver/types/status.h"

namespace dbserver {

class FieldSpool;

// Cuts the text of a data file into fields (docs/data-files.md). It takes two liberties for files
// written by hand: a text without a comma may lack its quotes, and a line may end in CR LF.
class RowReader {
 public:
  struct Field {
    enum class Kind : uint8_t { kNull, kText, kBinary };

    Kind kind = Kind::kNull;
    std::string bytes;
    bool ends_row = false;
    bool spooled = false;  // the bytes are in the spool, and `bytes` is empty
  };

  // A field that holds more than this goes to the spool, if it was given one.
  static constexpr size_t kLongField = size_t{1} << 20;

  RowReader(admintool::UTBufferedIStream& input, char escape) : input_(input), escape_(escape) {}

  // Ask between rows.
  bool AtEnd() { return Peek() == kEnd; }
  // Reuses the field's buffer. A last row without its line feed fails: the file was cut. With a
  // spool, a long field's bytes go there as they are read, binary digits decoded; the errors are
  // those of the same field read whole.
  Status Read(Field& field, FieldSpool* spool = nullptr);

 private:
  static constexpr int kEnd = -1;

  // How a long field is being spooled.
  struct Spooling {
    FieldSpool* spool = nullptr;
    bool bare = false;    // the last byte stays, since it may be the CR of a CR LF
    bool active = false;  // the spool holds the field's first bytes
    bool binary = false;  // a bare field of "0x" and digits, which are decoded
    bool bad_digit = false;
    Status status;  // the first failure of the spool, which fails the field
  };

  int Peek();
  bool Accept(char c);
  void ReadUntil(char first_stop, char second_stop, std::string& bytes);
  void ReadQuoted(std::string& bytes);
  Status ReadBare(Field& field);
  Status FinishSpooledBare(Field& field);
  void ReadEscape(std::string& bytes);
  void SpillIfLong(std::string& bytes);
  void Spill(std::string& bytes, size_t count);

  admintool::UTBufferedIStream& input_;
  char escape_;
  Spooling spooling_;
};

}  // namespace dbserver
