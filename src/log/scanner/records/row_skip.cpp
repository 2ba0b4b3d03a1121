#include "log/scanner/records/row_skip.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "locale/decimal/digits.h"
#include "log/scanner/records/domains.h"

namespace admintool {
namespace {

a_value_shape ShapeOf(const a_log_column& column, uint32_t& nullable_columns) {
  const a_domain domain = column.domain.domain_id;
  a_value_shape shape;
  if (column.nullable) {
    shape.presence_byte = nullable_columns / 8;
    shape.presence_mask = static_cast<uint8_t>(0x80 >> nullable_columns % 8);
    ++nullable_columns;
  }
  if (const size_t size = FixedSize(domain); size > 0) {
    shape.kind = a_value_shape::kFixed;
    shape.size = static_cast<uint32_t>(size);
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

bool IsFixedAndThere(const a_value_shape& shape) {
  return shape.kind == a_value_shape::kFixed && shape.presence_mask == 0;
}

// The bytes of one row, read from the front. Every step fails rather than pass the end.
class RowBytes {
 public:
  explicit RowBytes(ByteView bytes) : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  const uint8_t* at() const { return at_; }

  bool Pass(size_t count) {
    if (count > static_cast<size_t>(end_ - at_)) return false;
    at_ += count;
    return true;
  }

  // As RecordReader::ReadLength.
  bool Length(uint32_t& length) {
    if (at_ == end_) return false;
    length = *at_++;
    if (length != log_format::kLongLengthMark) return true;
    if (static_cast<size_t>(end_ - at_) < sizeof length) return false;
    std::memcpy(&length, at_, sizeof length);
    at_ += sizeof length;
    return true;
  }

  // As the checks of reading a decimal over: no digit above 99.
  bool Decimal() {
    if (at_ == end_) return false;
    const size_t digits = *at_;
    const uint8_t* const first = at_ + 2;
    if (!Pass(2 + digits)) return false;
    return std::none_of(first, at_, [](uint8_t digit) { return digit >= decimal::kBase; });
  }

 private:
  const uint8_t* at_;
  const uint8_t* end_;
};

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

// A string of this many bytes or more would have the scan say that it discarded a long value.
uint32_t ReportedLength(const a_readlog_info& scan) {
  const a_scan_log& sinfo = scan.sinfo;
  const bool reports = !sinfo.check_datatype && !scan.settings.process_blobs && !sinfo.blob_support;
  return reports ? sinfo.blob_threshold_len : std::numeric_limits<uint32_t>::max();
}

std::vector<a_value_shape> ValueShapes(const std::vector<a_log_column>& columns) {
  std::vector<a_value_shape> shapes;
  uint32_t nullable_columns = 0;
  for (const a_log_column& column : columns) {
    const a_value_shape shape = ShapeOf(column, nullable_columns);
    if (!shapes.empty() && IsFixedAndThere(shapes.back()) && IsFixedAndThere(shape)) {
      shapes.back().size += shape.size;
    } else {
      shapes.push_back(shape);
    }
  }
  return shapes;
}

RowShapes ShapesOf(const a_log_table& table) {
  if (table.shaped_columns != table.column_list.size()) return {};
  return {table.value_shapes, (size_t{table.num_null_cols} + 7) / 8};
}

const uint8_t* PassRow(const RowShapes& row, const uint8_t* at, const uint8_t* end,
                       uint32_t reported) {
  if (row.shapes.empty()) return nullptr;
  RowBytes bytes({at, end});
  const uint8_t* const present = at;
  if (!bytes.Pass(row.presence_size)) return nullptr;
  for (const a_value_shape& shape : row.shapes) {
    if (shape.presence_mask != 0 && (present[shape.presence_byte] & shape.presence_mask) == 0) {
      continue;
    }
    if (!PassValue(bytes, shape, reported)) return nullptr;
  }
  return bytes.at();
}

bool SkipRowInPage(a_readlog_info& scan, const a_log_table& table) {
  if (scan.sinfo.long_way) return false;
  const ByteView bytes = scan.stream.InPage();
  if (bytes.empty()) return false;  // where even a read of nothing takes the long way
  const uint8_t* const end =
      PassRow(ShapesOf(table), bytes.data(), bytes.data() + bytes.size(), ReportedLength(scan));
  if (end == nullptr) return false;
  scan.stream.Take(static_cast<size_t>(end - bytes.data()));
  return true;
}

}  // namespace admintool
