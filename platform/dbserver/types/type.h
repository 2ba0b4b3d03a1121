// The SQL data types.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dbserver {

// The numbers are those of SYS.SYSDOMAIN and of the transaction log.
enum class Domain : uint8_t {
  kUnknown = 0,  // a NULL that has no type
  kSmallInt = 1,
  kInteger = 2,
  kNumeric = 3,
  kFloat = 4,
  kDouble = 5,
  kDate = 6,
  kChar = 7,
  kVarchar = 9,
  kLongVarchar = 10,
  kBinary = 11,
  kLongBinary = 12,
  kTimestamp = 13,
  kTime = 14,
  kGeometry = 16,
  kTinyInt = 19,
  kBigInt = 20,
  kUnsignedInt = 21,
  kUnsignedSmallInt = 22,
  kUnsignedBigInt = 23,
  kBit = 24,
  kTimestampWithZone = 26,
  kDecimal = 27,
  kVarBinary = 28,
  kUuid = 29,
  kVarBit = 30,
  kLongVarBit = 31,
  kXml = 32,
  kNChar = 33,
  kNVarchar = 35,
  kLongNVarchar = 36,
};

// Domains of one family hold their values in the same form (see Value) and compare as they are.
enum class Family : uint8_t {
  kUnknown,
  kInteger,
  kUnsignedBig,
  kDecimal,
  kReal,
  kTimestamp,  // DATE too
  kTime,
  kZoned,
  kText,
  kNationalText,
  kBinary,
  kUuid,
  kBits,
};

// The widest string type that is not a long one, and the width that the long ones report.
inline constexpr uint32_t kMaxShortWidth = 32767;
inline constexpr uint32_t kMaxPrecision = 127;

struct DomainInfo {
  Domain domain;
  Family family;
  std::string_view name;
  uint32_t width;  // of a type that is declared without one
  bool sized;      // the declaration may give a width
  bool is_long;    // values may have any length
};

std::span<const DomainInfo> AllDomains();

// Indexed by any byte, so that a domain number from outside is harmless.
extern const std::array<DomainInfo, UINT8_MAX + 1> kDomainsByNumber;
inline const DomainInfo& InfoOf(Domain domain) {
  return kDomainsByNumber[static_cast<size_t>(domain)];
}
inline Family FamilyOf(Domain domain) { return InfoOf(domain).family; }

struct Type {
  Domain domain = Domain::kUnknown;
  // Decimal digits for NUMERIC, bits for VARBIT, characters for NCHAR and with `char_semantics`,
  // otherwise bytes.
  uint32_t width = 0;
  uint16_t scale = 0;
  bool char_semantics = false;

  // The domain at its default width.
  static Type Of(Domain domain) { return {domain, InfoOf(domain).width}; }

  Family family() const { return FamilyOf(domain); }
  bool is_long() const { return InfoOf(domain).is_long; }
  // Whether `width` counts characters.
  bool counts_characters() const { return char_semantics || family() == Family::kNationalText; }
  // As written in a declaration: "numeric(30,6)".
  std::string ToSql() const;

  bool operator==(const Type&) const = default;
};

// One column of a result, or one parameter of a statement.
struct Column {
  std::string name;
  Type type;
  bool nullable = true;
};

}  // namespace dbserver
