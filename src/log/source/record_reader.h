// The header of a log record and the encodings of its fields (docs/log-records.md). Like the stream
// below them, these readers either succeed or leave the exit frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "locale/datetime/date.h"
#include "log/source/log_stream.h"
#include "storage/log_records.h"

namespace admintool {

struct Log_ident {
  std::string name;
  bool needs_quotes = false;
};

// What a record belongs to. A header that leaves one out means that of the record before.
struct RecordIds {
  a_table_id table = 0;
  a_connection_id connection = 0;
};

struct RecordHeader {
  RedoOp op;
  bool names_table;
  bool names_connection;
};

struct CheckpointBody {
  a_date date;
  a_redo_pos previous;     // the checkpoint before this one; 0 for none
  a_redo_pos oldest_open;  // the start of the oldest open transaction, else the record's own
};

class RecordReader {
 public:
  RecordReader(ScanContext& context, LogStream& stream) : context_(context), stream_(stream) {}

  // Reads a header, and brings `ids` up to date. Inline, as every record begins with one.
  RecordHeader RL_ProcessLogEntry() {
    const uint8_t raw = RL_ReadChar();
    const unsigned code = raw & log_format::kOperationMask;
    if (code >= kRedoOpCount) FailOnOperation();
    const RecordHeader header{static_cast<RedoOp>(code), (raw & log_format::kSameTable) == 0,
                              (raw & log_format::kSameConnection) == 0};
    if (header.names_table) ids.table = RL_ReadSysNum();
    if (header.names_connection) ids.connection = RL_ReadShort();
    return header;
  }

  template <typename T>
  T Read() {
    T value;
    stream_.RL_Read(&value, sizeof value);
    return value;
  }

  uint8_t RL_ReadChar() { return Read<uint8_t>(); }
  bool ReadFlag() { return RL_ReadChar() != 0; }
  uint16_t RL_ReadShort() { return Read<uint16_t>(); }
  uint32_t RL_ReadLong() { return Read<uint32_t>(); }
  int64_t RL_ReadSignedBig() { return Read<int64_t>(); }
  a_redo_pos ReadPosition() { return Read<a_redo_pos>(); }
  a_date RL_ReadDate() { return jdate_from_db(RL_ReadLong()); }

  // Numbers that older logs hold in two bytes. Only a system number of all ones stays all ones.
  uint32_t RL_ReadSysNum();
  uint32_t RL_ReadShortOrLong();
  a_proc_id RL_ReadProcIDShortOrLong();

  Log_ident RL_ReadID();

  // The length of a length-prefixed value, that many bytes, and the two together.
  uint32_t ReadLength() {
    const uint8_t length = RL_ReadChar();
    return length == log_format::kLongLengthMark ? RL_ReadLong() : length;
  }
  std::string ReadText(size_t length);
  std::string RL_ReadLString() { return ReadText(ReadLength()); }

  // A presence byte, and then perhaps a length-prefixed value.
  std::optional<std::string> read_string();

  CheckpointBody ReadCheckpoint();

  RecordIds ids;

 private:
  // Reports an operation code that no record has, and leaves with kScanCorrupt.
  [[noreturn]] void FailOnOperation();

  ScanContext& context_;
  LogStream& stream_;
};

}  // namespace admintool
