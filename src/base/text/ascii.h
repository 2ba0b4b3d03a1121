// Character classes, case folding and comparison for ASCII, whatever the process's locale. Bytes
// above 0x7F belong to no class and are never folded.
#pragma once

#include <cstddef>
#include <string_view>

namespace admintool {

constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsAsciiAlpha(char c) { return IsAsciiUpper(c) || IsAsciiLower(c); }
constexpr bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr char AsciiToLower(char c) {
  return IsAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char AsciiToUpper(char c) {
  return IsAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

inline constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";
inline constexpr std::string_view kLowerHexDigits = "0123456789abcdef";

// The value of a digit in a radix of at most 36 (letters in either case), or -1 when it is none.
constexpr int DigitValue(char c, int radix) {
  int value = -1;
  if (IsAsciiDigit(c)) value = c - '0';
  if (IsAsciiAlpha(c)) value = AsciiToLower(c) - 'a' + 10;
  return value < radix ? value : -1;
}
constexpr int HexDigitValue(char c) { return DigitValue(c, 16); }

// Comparisons without regard to case: the difference of the first differing folded bytes, taken as
// unsigned, or 0. memicmp compares exactly `count` bytes; the others stop at a terminator.
int stricmp(const char* left, const char* right);
int strnicmp(const char* left, const char* right, size_t count);
int memicmp(const void* left, const void* right, size_t count);

inline constexpr auto& _stricmp = stricmp;
inline constexpr auto& strcmpi = stricmp;
inline constexpr auto& _strnicmp = strnicmp;
inline constexpr auto& _memicmp = memicmp;

// The C library's comparison without regard to case, with null sorting after every text.
int ut_stricmp(const char* left, const char* right);

inline bool EqualsIgnoreCase(std::string_view left, std::string_view right) {
  return left.size() == right.size() && memicmp(left.data(), right.data(), left.size()) == 0;
}

inline bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// Fold a text in place and return it.
char* strlwr(char* text);
char* strupr(char* text);

// Removes trailing spaces (not tabs) in place and returns the new length; 0 for null.
size_t RTrim(char* text);

// Whether no byte has its high bit set; true for null.
bool isAscii7(const char* text, size_t length);

}  // namespace admintool
