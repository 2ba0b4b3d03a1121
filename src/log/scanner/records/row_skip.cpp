#include "log/scanner/records/row_skip.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "locale/decimal/digits.h"
#include "log/scanner/records/domains.h"

namespace admintool {
namespace {

a_value_shape ShapeOf(const a_log_column& column) {
  const a_domain domain = column.domain.domain_id;
  a_value_shape shape{.nullable = column.nullable};
  if (const size_t size = FixedSize(domain); size > 0) {
    shape.kind = a_value_shape::kFixed;
    shape.size = static_cast<uint8_t>(size);
  } else if (domain == DOMAIN_NUMERIC || domain == DOMAIN_DECIMAL) {
    shape.kind = a_value_shape::kDecimal;
  } else if (domain == DOMAIN_UUID) {
    shape.kind = a_value_shape::kUuid;
  } else if (IsString(domain) && !IsBitString(domain)) {
    shape.kind = a_value_shape::kString;
    shape.max_length = column.max_col_length;
  }
  return shape;
}

// The bytes of one row, read from the front. Every step fails rather than pass the end.
class RowBytes {
 public:
  explicit RowBytes(ByteView bytes) : bytes_(bytes) {}

  size_t used() const { return at_; }

  bool Pass(size_t count) {
    if (count > bytes_.size() - at_) return false;
    at_ += count;
    return true;
  }

  // As RecordReader::ReadLength.
  bool Length(uint32_t& length) {
    if (at_ == bytes_.size()) return false;
    length = bytes_[at_++];
    if (length != log_format::kLongLengthMark) return true;
    if (bytes_.size() - at_ < sizeof length) return false;
    std::memcpy(&length, &bytes_[at_], sizeof length);
    at_ += sizeof length;
    return true;
  }

  // As the checks of reading a decimal over: no digit above 99.
  bool Decimal() {
    if (at_ == bytes_.size()) return false;
    const size_t digits = bytes_[at_];
    if (!Pass(2 + digits)) return false;
    const ByteView read = bytes_.subspan(at_ - digits, digits);
    return std::ranges::none_of(read, [](uint8_t digit) { return digit >= decimal::kBase; });
  }

  const uint8_t* data() const { return bytes_.data(); }

 private:
  ByteView bytes_;
  size_t at_ = 0;
};

// A string of this many bytes or more would have the scan say that it discarded a long value.
uint32_t ReportedLength(const a_readlog_info& scan) {
  const a_scan_log& sinfo = scan.sinfo;
  const bool reports = !sinfo.check_datatype && !scan.settings.process_blobs && !sinfo.blob_support;
  return reports ? sinfo.blob_threshold_len : std::numeric_limits<uint32_t>::max();
}

bool PassValue(RowBytes& row, const a_value_shape& shape, uint32_t reported) {
  uint32_t length = 0;
  switch (shape.kind) {
    case a_value_shape::kFixed:
      return row.Pass(shape.size);
    case a_value_shape::kString:
      return row.Length(length) && length <= shape.max_length && length < reported &&
             row.Pass(length);
    case a_value_shape::kDecimal:
      return row.Decimal();
    case a_value_shape::kUuid:
      return row.Length(length) && length == log_format::kUuidLength && row.Pass(length);
    case a_value_shape::kOther:
      return false;
  }
  return false;
}

}  // namespace

std::vector<a_value_shape> ValueShapes(const std::vector<a_log_column>& columns) {
  std::vector<a_value_shape> shapes;
  shapes.reserve(columns.size());
  for (const a_log_column& column : columns) shapes.push_back(ShapeOf(column));
  return shapes;
}

bool SkipRowInPage(a_readlog_info& scan, const a_log_table& table) {
  if (table.value_shapes.size() != table.column_list.size()) return false;
  const ByteView bytes = scan.stream.InPage();
  if (bytes.empty()) return false;  // where even a read of nothing takes the long way
  RowBytes row(bytes);
  const uint8_t* const present = row.data();
  if (!row.Pass((size_t{table.num_null_cols} + 7) / 8)) return false;

  const uint32_t reported = ReportedLength(scan);
  size_t nullable = 0;
  for (const a_value_shape& shape : table.value_shapes) {
    if (shape.nullable) {
      const size_t bit = nullable++;
      if ((present[bit / 8] & (0x80 >> bit % 8)) == 0) continue;
    }
    if (!PassValue(row, shape, reported)) return false;
  }
  scan.stream.Take(row.used());
  return true;
}

}  // namespace admintool
