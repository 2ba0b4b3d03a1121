/*
 * Packs log records into one string and takes them off its front again. A builder appends a head
 * with a body size of zero, the field methods append behind it, and the builder's destructor fills
 * in the size. Until then the string cannot be split into records, since RecordSize, PeekRecord
 * and TakeRecord rely on that number.
 */
#include "dbserver/store/log/records.h"

#include <cstddef>
#include <cstring>

#include "base/bytes.h"

namespace dbserver {
namespace {

namespace format = admintool::log_format;

struct [[gnu::packed]] Prefix {
  RedoOp operation;
  admintool::a_table_id table;
  uint32_t body_size;
};
static_assert(sizeof(Prefix) == kRecordHeadSize);

}  // namespace

void FieldWriter::Identifier(std::string_view name, bool needs_quotes) {
  name = name.substr(0, format::kMaxIdentifierLength);
  Number<uint8_t>((name.size() & format::kIdentifierLengthMask) |
                  (needs_quotes ? format::kIdentifierNeedsQuotes : 0));
  Raw(name);
}

void FieldWriter::String(std::string_view bytes) {
  StringLength(bytes.size());
  Raw(bytes);
}

void FieldWriter::StringLength(size_t size) { PutStringLength(*this, size); }

void FieldWriter::OptionalString(const std::optional<std::string>& bytes) {
  Number<uint8_t>(bytes.has_value());
  if (bytes) String(*bytes);
}

RecordBuilder::RecordBuilder(std::string& records, RedoOp operation, admintool::a_table_id table)
    : FieldWriter(records), body_start_(records.size() + sizeof(Prefix)) {
  const Prefix prefix{operation, table, 0};
  Raw({reinterpret_cast<const char*>(&prefix), sizeof prefix});
}

RecordBuilder::~RecordBuilder() {
  // An offset is kept, not a pointer, since appending may move the string. If the string was empty
  // at first, body_start_ is 9 and the size lies in bytes 5 to 8.
  admintool::StoreLittle<uint32_t>(&out_[body_start_ - sizeof(uint32_t)],
                                   out_.size() - body_start_);
}

size_t RecordSize(std::string_view records) {
  Prefix prefix{};
  std::memcpy(&prefix, records.data(), sizeof prefix);
  return sizeof prefix + prefix.body_size;
}

void SetBodySize(std::string& records, uint32_t size) {
  admintool::StoreLittle<uint32_t>(&records[offsetof(Prefix, body_size)], size);
}

Record PeekRecord(std::string_view records) {
  Prefix prefix{};
  std::memcpy(&prefix, records.data(), sizeof prefix);
  // substr stops at the end of `records`, so a body of 1000 bytes of which 300 are held gives
  // those 300.
  return {prefix.operation, prefix.table, records.substr(sizeof prefix, prefix.body_size)};
}

Record TakeRecord(std::string_view& records) {
  const Record record = PeekRecord(records);
  records.remove_prefix(kRecordHeadSize + record.body.size());
  return record;
}

}  // namespace dbserver
