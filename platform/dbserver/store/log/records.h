// Log records while they wait for their transaction's commit. A transaction gathers them in a
// string; only at the commit is it known which ids and definitions the log needs with them.
//
//   RecordBuilder record(records, RedoOp::kSynchronization);
//   record.Number<uint32_t>(publication);
//   record.Number<uint8_t>(enabled);
//
// Three operations have a meaning of their own here:
//   kConnect         comes first and holds the user's name. Records without it are no transaction.
//   kDefineTable     is left out of the log if the same definition is in force there.
//   kReplicateTable  holds a definition too, and stands for both records.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dbserver/types/status.h"
#include "storage/log_records.h"

namespace dbserver {

using admintool::RedoOp;

// The length that a string's field has before its bytes, put by any writer of numbers.
template <typename Writer>
void PutStringLength(Writer& out, size_t size) {
  if (size < admintool::log_format::kLongLengthMark) {
    out.template Number<uint8_t>(size);
  } else {
    out.template Number<uint8_t>(admintool::log_format::kLongLengthMark);
    out.template Number<uint32_t>(size);
  }
}

// Writes the field encodings of docs/log-records.md to the end of a string.
class FieldWriter {
 public:
  explicit FieldWriter(std::string& out) : out_(out) {}

  template <std::integral T>
  void Number(std::type_identity_t<T> value) {
    out_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void Raw(std::string_view bytes) { out_ += bytes; }
  // A name of 1 to 128 bytes.
  void Identifier(std::string_view name, bool needs_quotes);
  // A value behind its length.
  void String(std::string_view bytes);
  // The length that String writes before a value of `size` bytes.
  void StringLength(size_t size);
  void OptionalString(const std::optional<std::string>& bytes);
  // At most as much of a text as a length of type T can count, behind that length.
  template <std::unsigned_integral T>
  void CountedText(std::string_view text) {
    text = text.substr(0, T(~T{0}));
    Number<T>(text.size());
    Raw(text);
  }

 protected:
  std::string& out_;
};

// Adds one record, which is complete when the builder goes.
class RecordBuilder : public FieldWriter {
 public:
  RecordBuilder(std::string& records, RedoOp operation,
                admintool::a_table_id table = admintool::kNoSysNum);
  ~RecordBuilder();
  RecordBuilder(const RecordBuilder&) = delete;
  RecordBuilder& operator=(const RecordBuilder&) = delete;

 private:
  size_t body_start_;
};

// The rest of a record's body that is too long to be held whole, as a long value's may be.
class RecordRest {
 public:
  virtual ~RecordRest() = default;
  // The next piece of it; empty after the last.
  virtual Result<std::string_view> NextPiece() = 0;
};

struct Record {
  RedoOp operation;
  admintool::a_table_id table;  // kNoSysNum for a record that is about no table
  std::string_view body;
  // If set, the body goes on with these pieces, which are to be taken before the next record.
  RecordRest* rest = nullptr;
};

// Gives records one at a time, as the log writer takes them.
class RecordSource {
 public:
  // The next record, valid until the next call; none after the last.
  virtual Result<std::optional<Record>> Next() = 0;
  // The records from here on, as builders have made them, if they lie whole in memory; they are
  // then taken. Empty if the next record does not. Valid while the records are not changed.
  virtual std::string_view TakeHeld() { return {}; }

 protected:
  ~RecordSource() = default;
};

// Takes the first record off what builders have made.
Record TakeRecord(std::string_view& records);
// The first record, whose body is as much of it as `records` holds beyond its head.
Record PeekRecord(std::string_view records);

// What comes before each record's body.
inline constexpr size_t kRecordHeadSize = 9;
// The size of the first record, of which `records` holds at least the head.
size_t RecordSize(std::string_view records);
// Makes the body of the first record `size` bytes long, where `records` holds its head.
void SetBodySize(std::string& records, uint32_t size);

}  // namespace dbserver
