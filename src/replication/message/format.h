// The header and the records of a replication message; docs/replication-messages.md has the format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/types.h"

namespace admintool {

inline constexpr size_t kMessageHeaderSize = 64;

enum a_message_type : uint8_t {
  MSG_BAD_TYPE = 0,
  MSG_OPERATIONS_WITH_COMMIT = 1,
  MSG_OPERATIONS_WITH_NO_COMMIT = 2,  // a piece of a transaction that the next message goes on with
  MSG_OOB_MSG = 3,
};

namespace message_revision {
// The printable form, by what a reader must understand.
inline constexpr uint8_t kOldest = 1, kPrintable = 2, kEscapedValues = 3, kPieces = 4;
inline constexpr uint8_t kCompressed = 10;
}  // namespace message_revision

struct MessageHeader {
  // The start of a message, if that is 64 hexadecimal digits.
  static std::optional<MessageHeader> Parse(std::string_view message);
  // Nothing when the serial does not fit its four digits.
  std::optional<std::string> Format() const;

  uint8_t revision = 0;
  a_message_type message_type = MSG_BAD_TYPE;
  a_redo_pos confirm_receive = 0;  // how far in the recipient's log the sender has received
  a_redo_pos prev_commit_pos = 0;  // where the message before this one ended
  a_redo_pos last_commit_pos = 0;
  uint32_t serial = 0;  // among the messages that end at the same position
  uint32_t resend = 0;
};

// The letter with which a record begins.
enum an_op_code : char {
  OP_CODE_USER = 'U',
  OP_CODE_SQL = 'S',
  OP_CODE_OPEN = 'O',
  OP_CODE_VALUE = 'V',
  OP_CODE_ESCAPED_VALUE = 'E',
  OP_CODE_NULL = 'N',
  OP_CODE_ESCAPED_PIECE = 'P',
  OP_CODE_BLOB_DONE = 'D',
  OP_CODE_CLOSE = 'C',
  OP_CODE_RECEIVED = 'R',
  OP_CODE_COMMIT = 'M',
  OP_CODE_RESEND = 'T',
  OP_CODE_USER_PATH = 'A',
  OP_CODE_ERR_LOG = 'L',
};

inline constexpr char kRecordTerminator = '?';

struct MessageRecord {
  an_op_code opcode{};
  std::string text;
};

// ---- The texts of records, for the writer ----

// So many upper-case digits, and the reverse: nothing unless the whole text is such a number.
std::string HexField(uint64_t value, size_t digits);
std::optional<uint64_t> ParseHexField(std::string_view text);

inline constexpr size_t kPositionDigits = 16;  // the text of OP_CODE_RECEIVED
inline constexpr size_t kLengthDigits = 8;     // ahead of an out-of-band record's text

struct ResendRequest {
  static std::optional<ResendRequest> Parse(std::string_view text);
  std::string Format() const;

  uint32_t rereceive_count = 0;
  a_redo_pos received = 0;
};

// The record for a column's value, or for one piece of a long one.
MessageRecord escape_text(std::string_view value, bool is_piece);

// Whether a terminator behind this statement would be part of a line comment.
bool EndsInLineComment(std::string_view statement);

// ---- Reading: each takes one record off the front of `body`, and is false when that is corrupt
// ----

// The text comes without its terminator and escapes. Passing the same record again reuses its room.
bool next_operation(std::string_view& body, MessageRecord& record);
// For an out-of-band message. The text comes without its length digits.
bool NextOutOfBandRecord(std::string_view& body, MessageRecord& record);

}  // namespace admintool
