// The type of a host variable: a base type, a width and three marks in one code.
#pragma once

#include <cstdint>

namespace admintool::esqlprep {

using a_host_type = uint16_t;

namespace host {

inline constexpr a_host_type kString = 1;
inline constexpr a_host_type kVarchar = 2;
inline constexpr a_host_type kFixchar = 3;
inline constexpr a_host_type kInteger = 4;
inline constexpr a_host_type kFloat = 5;
inline constexpr a_host_type kDecimal = 6;
inline constexpr a_host_type kBinary = 8;
inline constexpr a_host_type kDatetime = 9;
inline constexpr a_host_type kVariable = 10;
inline constexpr a_host_type kBit = 11;
inline constexpr a_host_type kNstring = 12;
inline constexpr a_host_type kNvarchar = 13;
inline constexpr a_host_type kNfixchar = 14;

inline constexpr a_host_type kShortWidth = 0x100;  // also narrow characters
inline constexpr a_host_type kIntWidth = 0x200;
inline constexpr a_host_type kBigWidth = 0x300;
inline constexpr a_host_type kLongWidth = 0x800;  // also double, wide characters and long values

inline constexpr a_host_type kDimensioned = 0x1000;
inline constexpr a_host_type kUnsigned = 0x2000;
inline constexpr a_host_type kAddress = 0x4000;  // the variable is a pointer or an array

inline constexpr a_host_type kShortInteger = kInteger | kShortWidth;
inline constexpr a_host_type kCharPointer = kString | kShortWidth | kAddress;

constexpr a_host_type Base(a_host_type type) { return type & 0x00FF; }
constexpr a_host_type Width(a_host_type type) { return type & 0x0F00; }
constexpr bool IsAddress(a_host_type type) { return (type & kAddress) != 0; }

// Whether the value is kept behind its length.
constexpr bool IsVarying(a_host_type type) {
  return Base(type) == kVarchar || Base(type) == kNvarchar || Base(type) == kBinary;
}
constexpr bool IsLongValue(a_host_type type) {
  return IsVarying(type) && Width(type) == kLongWidth;
}

}  // namespace host
}  // namespace admintool::esqlprep
