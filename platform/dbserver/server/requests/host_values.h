// Between SQL values and the bytes of a client program's variables.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dbserver/server/connections/connection.h"
#include "dbwire/host_type.h"

namespace dbserver {

using dbwire::ByteReader;
using dbwire::ByteWriter;
using dbwire::Target;

std::vector<Target> ReadTargets(ByteReader& in);

// Bytes that grow at their end, where room is made for a piece before it is written: the values
// of fetched rows, which are many and small.
class WireBytes {
 public:
  std::string_view view() const { return {bytes_.data(), size_}; }
  size_t size() const { return size_; }
  // Only to a smaller size.
  void Truncate(size_t size) { size_ = size; }

  // Where up to `room` more bytes may be written, until the next call.
  char* Room(size_t room) {
    if (bytes_.size() - size_ < room) Grow(room);
    return bytes_.data() + size_;
  }
  // Where the bytes that were written end.
  void Advance(const char* end) { size_ = end - bytes_.data(); }

 private:
  void Grow(size_t room);

  std::string bytes_;  // its size is the room that is made
  size_t size_ = 0;
};

// `bytes` as a fetched value, cut to `room`. True if it was cut.
bool AppendHostBytes(WireBytes& out, std::string_view bytes, size_t room);
// The same for the first bytes of `length` (from 0 to `length`), such as a piece of a long value.
bool WriteHostBytes(ByteWriter& out, std::string_view bytes, uint64_t length, size_t room);

// What HostValues::WriteRow writes of a row of one binary value of `length` bytes, ahead of the
// value's bytes, which follow as they are; nullopt if the targets take the value in another form.
std::optional<std::string> BinaryRowHead(size_t length, std::span<const Target> targets);

class HostValues {
 public:
  explicit HostValues(Connection& connection) : connection_(connection) {}

  // Replaces `values`. Text that is bound for a binary one of `columns`, which repeat for each row,
  // keeps its bytes.
  Status ReadInputs(ByteReader& in, Row& values, std::span<const Column> columns = {});

  // What a fetched value needs to know of its target, worked out once for all the rows of a block.
  // Valid as long as the connection's character sets stay as they are.
  struct TargetForm {
    Target target;
    dbwire::Content content = dbwire::Content::kOther;
    bool plain_text = false;      // whether text goes to it as it is
    bool plain_national = false;  // the same for national text
    // For an integer variable: its size, and the integers that it holds as they are. A size of 0
    // sends every value through a conversion.
    uint8_t integer_size = 0;
    int64_t least = 0;
    int64_t most = -1;
  };
  TargetForm FormOf(Target target) const;
  void FormsOf(std::span<const Target> targets, std::vector<TargetForm>& forms) const;

  // As many values as there are targets for. True if one was cut.
  Result<bool> AppendRow(WireBytes& out, std::span<const ValueView> row,
                         std::span<const TargetForm> forms);
  // The same for a row whose every value goes to its variable as it is, which is most rows; false,
  // with nothing written, for any other. `cut` tells whether a value was cut.
  static bool AppendPlainRow(WireBytes& out, std::span<const ValueView> row,
                             std::span<const TargetForm> forms, bool& cut);
  Result<bool> WriteRow(ByteWriter& out, std::span<const Value> row,
                        std::span<const Target> targets);

  // All that a variable of the target's type would hold of a value that is not NULL. Valid until
  // the next call, and as long as the value is.
  Result<std::string_view> HostBytes(const Value& value, Target target);

  // The bytes of a string value for a string variable, when they go to it as they are; else
  // nullopt. They are the value's own. `value` is not NULL.
  std::optional<std::string_view> PlainBytes(const ValueView& value, Target target) const;
  static std::optional<std::string_view> PlainBytes(const ValueView& value, const TargetForm& form);

  // What DESCRIBE tells of each. With `user_types`, the type's name stands in for the column's.
  void WriteDescription(ByteWriter& out, std::span<const Column> columns, bool user_types);

 private:
  void Resize(Row& values, size_t count);
  // Any input but an integer, of the given type.
  Status ReadInput(ByteReader& in, uint16_t type, Value& value, bool is_binary);
  void ReadString(std::string_view bytes, dbwire::HostType host, Value& value);
  // Writes at `at` a value that goes to its variable as it is: NULL, an integer that its variable
  // can hold, or binary or text for a string variable. Gives the end, or null for any other value.
  static char* PutPlain(char* at, const ValueView& value, const TargetForm& form, bool& cut);
  // Any value that is not NULL. True if it was cut.
  Result<bool> AppendValue(WireBytes& out, ValueView value, Target target);
  // A copy of the view, for the conversions that need a value. Valid until the next call.
  const Value& Owned(ValueView value);
  Result<const Value*> Converted(const Value& value, Domain domain);
  Result<std::string_view> StringBytes(ValueView value, dbwire::Content content);
  Result<std::string_view> PackedBytes(const Value& value, uint32_t length);
  template <typename T>
  Result<std::string_view> IntegerBytes(const Value& value, Domain domain);
  template <typename T>
  std::string_view BytesOf(const T& object);

  Connection& connection_;
  Value owned_;
  Value converted_;
  Row spare_;  // values of an earlier request, with their buffers
  std::string scratch_;
  WireBytes row_bytes_;
  std::vector<TargetForm> forms_;
};

}  // namespace dbserver
