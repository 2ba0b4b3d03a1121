#include "log/source/record_reader.h"

#include <limits>

namespace admintool {

void RecordReader::FailOnOperation() {
  context_.Error(msg::kLogBadOperation);
  stream_.FailAtLastByte();
}

uint32_t RecordReader::RL_ReadSysNum() {
  if (stream_.header().rl_readlong) return RL_ReadLong();
  const uint16_t number = RL_ReadShort();
  return number == std::numeric_limits<uint16_t>::max() ? kNoSysNum : number;
}

uint32_t RecordReader::RL_ReadShortOrLong() {
  return stream_.header().rl_readlong ? RL_ReadLong() : RL_ReadShort();
}

a_proc_id RecordReader::RL_ReadProcIDShortOrLong() {
  return stream_.header().rl_readprocidlong ? RL_ReadLong() : RL_ReadShort();
}

Log_ident RecordReader::RL_ReadID() {
  const uint8_t size = RL_ReadChar();
  const unsigned length = size & log_format::kIdentifierLengthMask;
  return {ReadText(length == 0 ? log_format::kMaxIdentifierLength : length),
          (size & log_format::kIdentifierNeedsQuotes) != 0};
}

std::string RecordReader::ReadText(size_t length) {
  std::string text;
  stream_.Append(text, length);
  return text;
}

std::optional<std::string> RecordReader::read_string() {
  if (!ReadFlag()) return std::nullopt;
  return RL_ReadLString();
}

CheckpointBody RecordReader::ReadCheckpoint() {
  // A braced list is evaluated from left to right.
  return {RL_ReadDate(), ReadPosition(), ReadPosition()};
}

}  // namespace admintool
