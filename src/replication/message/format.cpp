/*
 * Converts message headers and resend requests to and from fixed-width hexadecimal text, and
 * splits a message body into records. The two record readers take a view of the body and move it
 * past one record on success, so a caller repeats the call until the view is empty. Finding the
 * end of a record is the hard part: depending on the opcode it takes unescaping, a scan of the
 * SQL, a look at the byte after the mark, or a length.
 */
#include "replication/message/format.h"

#include <algorithm>

#include "base/text/ascii.h"
#include "base/text/byte_set.h"
#include "net/text.h"

namespace admintool {
namespace {

constexpr size_t kByteDigits = 2;
constexpr size_t kSerialDigits = 4;
constexpr size_t kCountDigits = 8;
constexpr uint32_t kLargestSerial = 0xFFFF;
constexpr size_t kNone = std::string_view::npos;

// Takes fixed-width numbers off a text that is known to be long enough.
class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : text_(text) {}

  // A bad field becomes 0 and clears ok_ for good, so callers read all fields and test once at the
  // end. The text must still hold `digits` characters, or remove_prefix is undefined.
  template <typename T>
  void Read(T& field, size_t digits) {
    const std::optional<uint64_t> value = ParseHexField(text_.substr(0, digits));
    text_.remove_prefix(digits);
    field = static_cast<T>(value.value_or(0));
    ok_ = ok_ && value;
  }
  bool ok() const { return ok_; }

 private:
  std::string_view text_;
  bool ok_ = true;
};

struct StatementScan {
  size_t terminator = kNone;
  bool in_line_comment = false;  // at the end of the text
};

// The bytes that may begin or end something that ScanStatement looks for.
constexpr char kStatementMarkBytes[] = {kRecordTerminator, '\'', '"', '/', '-', '\0'};
constexpr ByteSet kStatementMarks(kStatementMarkBytes);

// Finds the first "?" outside quotes and comments. A backslash escapes nothing here.
StatementScan ScanStatement(std::string_view text) {
  for (size_t i = kStatementMarks.Next(text, 0); i < text.size();
       i = kStatementMarks.Next(text, i + 1)) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == kRecordTerminator) return {i};
    if (c == '\'' || c == '"') {
      // A doubled quote inside a literal closes it and opens the next one at once, so it needs no
      // case of its own.
      i = text.find(c, i + 1);
    } else if (c == '/' && next == '*') {
      i = text.find("*/", i + 2);
      if (i != kNone) ++i;
    } else if ((c == '/' || c == '-') && next == c) {
      i = text.find('\n', i);
      if (i == kNone) return {.in_line_comment = true};
    }
    // A quote or block comment that is never closed hides the rest of the text.
    if (i == kNone) break;
  }
  return {};
}

// Plain values may contain a bare "?". One counts as the end only if it is the last byte or an
// upper-case letter, as opcodes are, follows. In "a?b?C?" the mark at 1 is skipped because of the
// "b", and the one at 3 ends the value.
size_t FindValueEnd(std::string_view text) {
  size_t end = text.find(kRecordTerminator);
  while (end != kNone && end + 1 < text.size() && !IsAsciiUpper(text[end + 1])) {
    end = text.find(kRecordTerminator, end + 1);
  }
  return end;
}

// Copies the text up to its single terminator, making one of each doubled one.
size_t Unescape(std::string_view text, std::string& plain) {
  plain.clear();
  for (size_t start = 0;;) {
    const size_t mark = text.find(kRecordTerminator, start);
    if (mark == kNone) return kNone;
    plain.append(text, start, mark - start);
    if (mark + 1 == text.size() || text[mark + 1] != kRecordTerminator) return mark;
    plain += kRecordTerminator;
    start = mark + 2;
    if (start == text.size()) {  // the body's last byte ends the record, whatever stands before it
      return mark + 1;
    }
  }
}

size_t FindEnd(an_op_code opcode, std::string_view text) {
  if (opcode == OP_CODE_VALUE) return FindValueEnd(text);
  if (opcode != OP_CODE_SQL && opcode != OP_CODE_OPEN) return text.find(kRecordTerminator);
  const size_t end = ScanStatement(text).terminator;
  // If an open quote or comment hides the terminator, a "?" in the last byte is taken instead:
  // "SELECT 'a?" ends at 9.
  return end == kNone && text.ends_with(kRecordTerminator) ? text.size() - 1 : end;
}

}  // namespace

// Fills from the right and drops digits that do not fit: 0x1AB in two digits gives "AB".
std::string HexField(uint64_t value, size_t digits) {
  std::string text(digits, '0');
  for (size_t i = digits; i-- > 0; value >>= 4) text[i] = kUpperHexDigits[value & 0xF];
  return text;
}

std::optional<uint64_t> ParseHexField(std::string_view text) {
  return ParseWholeNumber<uint64_t>(text, 16);
}

std::optional<MessageHeader> MessageHeader::Parse(std::string_view message) {
  // The widths below add up to 64, which FieldReader relies on.
  if (message.size() < kMessageHeaderSize) return std::nullopt;
  MessageHeader header;
  FieldReader fields(message);
  fields.Read(header.revision, kByteDigits);
  fields.Read(header.message_type, kByteDigits);
  fields.Read(header.confirm_receive, kPositionDigits);
  fields.Read(header.prev_commit_pos, kPositionDigits);
  fields.Read(header.last_commit_pos, kPositionDigits);
  fields.Read(header.serial, kSerialDigits);
  fields.Read(header.resend, kCountDigits);
  return fields.ok() ? std::optional(header) : std::nullopt;
}

std::optional<std::string> MessageHeader::Format() const {
  // HexField would silently cut a larger serial: 0x10000 would become "0000".
  if (serial > kLargestSerial) return std::nullopt;
  return HexField(revision, kByteDigits) + HexField(message_type, kByteDigits) +
         HexField(confirm_receive, kPositionDigits) + HexField(prev_commit_pos, kPositionDigits) +
         HexField(last_commit_pos, kPositionDigits) + HexField(serial, kSerialDigits) +
         HexField(resend, kCountDigits);
}

std::optional<ResendRequest> ResendRequest::Parse(std::string_view text) {
  if (text.size() != kCountDigits + kPositionDigits) return std::nullopt;
  ResendRequest request;
  FieldReader fields(text);
  fields.Read(request.rereceive_count, kCountDigits);
  fields.Read(request.received, kPositionDigits);
  return fields.ok() ? std::optional(request) : std::nullopt;
}

std::string ResendRequest::Format() const {
  return HexField(rereceive_count, kCountDigits) + HexField(received, kPositionDigits);
}

MessageRecord escape_text(std::string_view value, bool is_piece) {
  const size_t marks = std::ranges::count(value, kRecordTerminator);
  if (marks == 0) return {is_piece ? OP_CODE_ESCAPED_PIECE : OP_CODE_VALUE, std::string(value)};
  MessageRecord record{is_piece ? OP_CODE_ESCAPED_PIECE : OP_CODE_ESCAPED_VALUE};
  record.text.reserve(value.size() + marks);
  for (const char c : value) record.text.append(c == kRecordTerminator ? 2 : 1, c);
  return record;
}

bool EndsInLineComment(std::string_view statement) {
  return ScanStatement(statement).in_line_comment;
}

// On failure `body` is unchanged, but `record` may already hold the new opcode and part of a text.
bool next_operation(std::string_view& body, MessageRecord& record) {
  if (body.empty()) return false;
  record.opcode = an_op_code{body.front()};
  const std::string_view rest = body.substr(1);
  const bool escaped =
      record.opcode == OP_CODE_ESCAPED_VALUE || record.opcode == OP_CODE_ESCAPED_PIECE;
  const size_t end = escaped ? Unescape(rest, record.text) : FindEnd(record.opcode, rest);
  if (end == kNone) return false;
  if (!escaped) record.text = rest.substr(0, end);
  body = rest.substr(end + 1);
  return true;
}

bool NextOutOfBandRecord(std::string_view& body, MessageRecord& record) {
  if (body.size() < 1 + kLengthDigits) return false;
  const std::optional<uint64_t> length = ParseHexField(body.substr(1, kLengthDigits));
  const std::string_view rest = body.substr(1 + kLengthDigits);
  // The length is compared first so that the index stays in range, with room for the terminator.
  // In "A00000003abc?" the rest is "abc?" and byte 3 must be the "?". As the length rules, the
  // text itself may contain that byte.
  if (!length || *length >= rest.size() || rest[*length] != kRecordTerminator) return false;
  record = {an_op_code{body.front()}, std::string(rest.substr(0, *length))};
  body = rest.substr(*length + 1);
  return true;
}

}  // namespace admintool
