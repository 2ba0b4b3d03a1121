#include "sql/client/descriptor.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/bytes.h"

namespace admintool::sql {
namespace {

enum class Layout { kFixed, kPacked, kTerminated, kPadded, kShort, kLong };

struct Shape {
  Layout layout;
  size_t size = 0;  // of a fixed value, or else of the prefix or terminator
};

Shape ShapeOf(uint16_t type) {
  switch (type) {
    case DT_BIT:
    case DT_TINYINT:
      return {Layout::kFixed, sizeof(uint8_t)};
    case DT_SMALLINT:
    case DT_UNSSMALLINT:
      return {Layout::kFixed, sizeof(int16_t)};
    case DT_INT:
    case DT_UNSINT:
    case DT_FLOAT:
      return {Layout::kFixed, sizeof(int32_t)};
    case DT_BIGINT:
    case DT_UNSBIGINT:
    case DT_DOUBLE:
      return {Layout::kFixed, sizeof(int64_t)};
    case DT_TIMESTAMP_STRUCT:
      return {Layout::kFixed, sizeof(SQLDATETIME)};
    case DT_DECIMAL:
      return {Layout::kPacked};
    case DT_FIXCHAR:
    case DT_NFIXCHAR:
      return {Layout::kPadded};
    case DT_VARCHAR:
    case DT_NVARCHAR:
    case DT_BINARY:
      return {Layout::kShort, SQL_SHORT_HEADER_SIZE};
    case DT_LONGVARCHAR:
    case DT_LONGNVARCHAR:
    case DT_LONGBINARY:
      return {Layout::kLong, SQL_LONG_HEADER_SIZE};
    default:
      return {Layout::kTerminated, 1};
  }
}

uint16_t LongTypeOf(uint16_t short_type) {
  if (short_type == DT_BINARY) return DT_LONGBINARY;
  return short_type == DT_NVARCHAR ? DT_LONGNVARCHAR : DT_LONGVARCHAR;
}

size_t AreaSize(Shape shape, size_t room) {
  if (shape.layout == Layout::kFixed) return shape.size;
  if (shape.layout == Layout::kPacked) return SQL_DECIMAL_SIZE(SQL_DECIMAL_PRECISION(room));
  return shape.size + room;
}

LONGVARCHAR& LongHeader(const SQLDA_VARIABLE& entry) {
  return *static_cast<LONGVARCHAR*>(entry.sqldata);
}

}  // namespace

bool Variable::is_long() const { return ShapeOf(type()).layout == Layout::kLong; }

char* Variable::value() const {
  const Shape shape = ShapeOf(type());
  const bool has_prefix = shape.layout == Layout::kShort || shape.layout == Layout::kLong;
  return static_cast<char*>(entry_->sqldata) + (has_prefix ? shape.size : 0);
}

size_t Variable::room() const {
  if (entry_->sqldata == nullptr) return 0;
  const Shape shape = ShapeOf(type());
  if (shape.layout == Layout::kLong) return LongHeader(*entry_).array_len;
  if (shape.layout == Layout::kFixed || shape.layout == Layout::kPacked) {
    return AreaSize(shape, entry_->sqllen);
  }
  return entry_->sqllen - shape.size;
}

size_t Variable::whole_length() const {
  if (!is_cut()) return bytes().size();
  return is_long() ? LongHeader(*entry_).untrunc_len : *entry_->sqlind;
}

std::string_view Variable::bytes() const {
  if (is_null() || entry_->sqldata == nullptr) return {};
  switch (ShapeOf(type()).layout) {
    case Layout::kShort:
      return {value(), LoadLittle<uint16_t>(entry_->sqldata)};
    case Layout::kLong:
      return {value(), LongHeader(*entry_).stored_len};
    case Layout::kTerminated:
      return {value(), strnlen(value(), room())};
    default:
      return {value(), room()};
  }
}

const char* Variable::c_str() const {
  if (is_null() || entry_->sqldata == nullptr) return "";
  value()[bytes().size()] = '\0';  // every area has a spare byte
  return value();
}

bool Variable::TryAllocate(uint16_t type, size_t room) const {
  if (room > INT32_MAX - SQL_LONG_HEADER_SIZE) return false;
  const Shape shape = ShapeOf(type);
  const size_t size = AreaSize(shape, room);
  void* area = DBAlloc(std::max(size + 1, sizeof(LONGVARCHAR)));
  if (area == nullptr) return false;
  std::memset(area, 0, shape.size != 0 ? shape.size : size);

  DBFree(entry_->sqldata);
  entry_->sqldata = area;
  entry_->sqltype = type | (entry_->sqltype & DT_NULLS_ALLOWED);
  entry_->sqllen = static_cast<a_sql_int32>(shape.layout == Layout::kPacked ? room : size);
  *entry_->sqlind = 0;
  if (shape.layout == Layout::kLong) LongHeader(*entry_).array_len = room;
  return true;
}

void Variable::Allocate(uint16_t type, size_t room) const {
  if (!TryAllocate(type, room)) throw std::bad_alloc();
}

void Variable::Assign(uint16_t type, std::string_view bytes) const {
  if (ShapeOf(type).layout == Layout::kShort && bytes.size() > INT16_MAX) type = LongTypeOf(type);
  const Layout layout = ShapeOf(type).layout;
  const bool fits = layout == Layout::kPadded ? bytes.size() == room() : bytes.size() <= room();
  if (entry_->sqldata == nullptr || type != this->type() || !fits) Allocate(type, bytes.size());

  *entry_->sqlind = 0;
  const size_t length = bytes.copy(value(), room());
  value()[length] = '\0';
  if (layout == Layout::kShort) StoreLittle(entry_->sqldata, static_cast<uint16_t>(length));
  if (layout == Layout::kLong) LongHeader(*entry_).stored_len = length;
}

Descriptor::Descriptor(size_t count) : sqlda_(count <= kMaxSize ? alloc_sqlda(count) : nullptr) {
  if (!sqlda_) throw std::bad_alloc();
}

void Descriptor::set_size(size_t count) {
  if (sqlda_) sqlda_->sqld = static_cast<short>(std::min(count, capacity()));
}

Variable Descriptor::operator[](size_t index) const {
  SQLDA_VARIABLE* entries = sqlda_->sqlvar;
  return Variable(entries[index]);
}

void Descriptor::Fill(bool keep_long_types) {
  if (sqlda_ && !fill_sqlda_ex(get(), keep_long_types ? FILL_KEEP_LONG_TYPES : 0)) {
    throw std::bad_alloc();
  }
}

}  // namespace admintool::sql
