/*
 * Answers what a domain number means and writes a type as SQL text. The facts are listed once, in
 * kDomains, and spread at compile time into kDomainsByNumber, which has a slot for each of the 256
 * byte values. InfoOf() reads that second table, and ToSql() and the family tests in the header go
 * through it. All of it is constant, so the order of calls does not matter.
 */
#include "dbserver/types/type.h"

#include <array>

#include "dbserver/types/status.h"

namespace dbserver {
namespace {

constexpr uint32_t kDefaultPrecision = 30;

// Each domain but kUnknown has one row, and no row is both sized and long. unsigned int can share
// the signed family because its 4 bytes fit a signed 64-bit word; unsigned bigint reaches 2^64 -
// 1, which does not fit, and so has its own family.
constexpr auto kDomains = std::to_array<DomainInfo>({
    {Domain::kSmallInt, Family::kInteger, "smallint", 2, false, false},
    {Domain::kInteger, Family::kInteger, "integer", 4, false, false},
    {Domain::kNumeric, Family::kDecimal, "numeric", kDefaultPrecision, true, false},
    {Domain::kFloat, Family::kReal, "float", 4, false, false},
    {Domain::kDouble, Family::kReal, "double", 8, false, false},
    {Domain::kDate, Family::kTimestamp, "date", 4, false, false},
    {Domain::kChar, Family::kText, "char", 1, true, false},
    {Domain::kVarchar, Family::kText, "varchar", 1, true, false},
    {Domain::kLongVarchar, Family::kText, "long varchar", kMaxShortWidth, false, true},
    {Domain::kBinary, Family::kBinary, "binary", 1, true, false},
    {Domain::kLongBinary, Family::kBinary, "long binary", kMaxShortWidth, false, true},
    {Domain::kTimestamp, Family::kTimestamp, "timestamp", 8, false, false},
    {Domain::kTime, Family::kTime, "time", 8, false, false},
    {Domain::kGeometry, Family::kBinary, "st_geometry", kMaxShortWidth, false, true},
    {Domain::kTinyInt, Family::kInteger, "tinyint", 1, false, false},
    {Domain::kBigInt, Family::kInteger, "bigint", 8, false, false},
    {Domain::kUnsignedInt, Family::kInteger, "unsigned int", 4, false, false},
    {Domain::kUnsignedSmallInt, Family::kInteger, "unsigned smallint", 2, false, false},
    {Domain::kUnsignedBigInt, Family::kUnsignedBig, "unsigned bigint", 8, false, false},
    {Domain::kBit, Family::kInteger, "bit", 1, false, false},
    {Domain::kTimestampWithZone, Family::kZoned, "timestamp with time zone", 10, false, false},
    {Domain::kDecimal, Family::kDecimal, "decimal", kDefaultPrecision, true, false},
    {Domain::kVarBinary, Family::kBinary, "varbinary", 1, true, false},
    {Domain::kUuid, Family::kUuid, "uniqueidentifier", 16, false, false},
    {Domain::kVarBit, Family::kBits, "varbit", 1, true, false},
    {Domain::kLongVarBit, Family::kBits, "long varbit", kMaxShortWidth, false, true},
    {Domain::kXml, Family::kText, "xml", kMaxShortWidth, false, true},
    {Domain::kNChar, Family::kNationalText, "nchar", 1, true, false},
    {Domain::kNVarchar, Family::kNationalText, "nvarchar", 1, true, false},
    {Domain::kLongNVarchar, Family::kNationalText, "long nvarchar", kMaxShortWidth, false, true},
});

}  // namespace

// The fill has to come first: gaps in the numbering, such as 8 and 15, then answer as unknown,
// while the loop overwrites the slots in use, such as 20 with bigint.
constinit const std::array<DomainInfo, UINT8_MAX + 1> kDomainsByNumber = [] {
  std::array<DomainInfo, UINT8_MAX + 1> table{};
  table.fill({Domain::kUnknown, Family::kUnknown, "unknown", 0, false, false});
  for (const DomainInfo& info : kDomains) table[static_cast<size_t>(info.domain)] = info;
  return table;
}();

std::span<const DomainInfo> AllDomains() { return kDomains; }

// A long type gives its bare name, not its reported width of 32767. Type::Of(kNumeric) gives
// "numeric(30,0)", and a char of width 10 with char_semantics gives "char(10 char)".
std::string Type::ToSql() const {
  const DomainInfo& info = InfoOf(domain);
  if (!info.sized) return std::string(info.name);
  if (info.family == Family::kDecimal) return Concat(info.name, '(', width, ',', scale, ')');
  return Concat(info.name, '(', width, char_semantics ? " char)" : ")");
}

}  // namespace dbserver
