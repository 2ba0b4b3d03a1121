// How the values of each host type lie in a program's memory.
#pragma once

#include <sqldef.h>

#include <array>
#include <cstdint>

namespace dbwire {

enum class Layout : uint8_t {
  kInvalid,
  kFixed,       // `size` bytes
  kPacked,      // a packed decimal
  kTerminated,  // bytes and a zero
  kPadded,      // bytes, then blanks up to the buffer's end
  kShort,       // behind a 16-bit length
  kLong,        // behind three 32-bit lengths
};

enum class Content : uint8_t { kOther, kText, kNationalText, kBinary };

struct alignas(uint32_t) HostType {
  Layout layout = Layout::kInvalid;
  uint8_t size = 0;  // kFixed: of the value; otherwise of the prefix or terminator
  Content content = Content::kOther;
};

constexpr HostType DefineHostType(uint16_t type) {
  switch (type) {
    case DT_TINYINT:
    case DT_BIT:
      return {Layout::kFixed, sizeof(uint8_t)};
    case DT_SMALLINT:
    case DT_UNSSMALLINT:
      return {Layout::kFixed, sizeof(uint16_t)};
    case DT_INT:
    case DT_UNSINT:
    case DT_FLOAT:
      return {Layout::kFixed, sizeof(uint32_t)};
    case DT_BIGINT:
    case DT_UNSBIGINT:
    case DT_DOUBLE:
      return {Layout::kFixed, sizeof(uint64_t)};
    case DT_TIMESTAMP_STRUCT:
      return {Layout::kFixed, sizeof(SQLDATETIME)};
    case DT_DECIMAL:
      return {Layout::kPacked};
    case DT_VARIABLE:
      return {Layout::kTerminated, 1};
    case DT_DATE:
    case DT_TIME:
    case DT_TIMESTAMP:
    case DT_STRING:
      return {Layout::kTerminated, 1, Content::kText};
    case DT_NSTRING:
      return {Layout::kTerminated, 1, Content::kNationalText};
    case DT_FIXCHAR:
      return {Layout::kPadded, 0, Content::kText};
    case DT_NFIXCHAR:
      return {Layout::kPadded, 0, Content::kNationalText};
    case DT_VARCHAR:
      return {Layout::kShort, SQL_SHORT_HEADER_SIZE, Content::kText};
    case DT_NVARCHAR:
      return {Layout::kShort, SQL_SHORT_HEADER_SIZE, Content::kNationalText};
    case DT_BINARY:
      return {Layout::kShort, SQL_SHORT_HEADER_SIZE, Content::kBinary};
    case DT_LONGVARCHAR:
      return {Layout::kLong, SQL_LONG_HEADER_SIZE, Content::kText};
    case DT_LONGNVARCHAR:
      return {Layout::kLong, SQL_LONG_HEADER_SIZE, Content::kNationalText};
    case DT_LONGBINARY:
      return {Layout::kLong, SQL_LONG_HEADER_SIZE, Content::kBinary};
    default:
      return {};
  }
}

inline constexpr auto kHostTypes = [] {
  std::array<HostType, DT_LONGNVARCHAR + 1> types{};
  for (size_t type = 0; type < types.size(); ++type) types[type] = DefineHostType(type);
  return types;
}();

// `type` is without the bit DT_NULLS_ALLOWED.
inline const HostType& HostTypeOf(uint16_t type) {
  return kHostTypes[type < kHostTypes.size() ? type : DT_NOTYPE];
}

// A host variable that is to receive a value.
struct Target {
  uint16_t type = DT_NOTYPE;
  uint32_t room = 0;  // for the value alone; for a decimal, SQL_DECIMAL_LENGTH
  bool operator==(const Target&) const = default;
};

static_assert(sizeof(SQLDATETIME) == 16);
static_assert(offsetof(VARCHAR, array) == SQL_SHORT_HEADER_SIZE);
static_assert(offsetof(LONGVARCHAR, array) == SQL_LONG_HEADER_SIZE);

}  // namespace dbwire
