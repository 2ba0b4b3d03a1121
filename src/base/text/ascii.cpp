#include "base/text/ascii.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace admintool {
namespace {

int FoldedDifference(char left, char right) {
  return static_cast<uint8_t>(AsciiToLower(left)) - static_cast<uint8_t>(AsciiToLower(right));
}

}  // namespace

int stricmp(const char* left, const char* right) { return strnicmp(left, right, SIZE_MAX); }

int strnicmp(const char* left, const char* right, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const int difference = FoldedDifference(left[i], right[i]);
    if (difference != 0 || left[i] == '\0') return difference;
  }
  return 0;
}

int memicmp(const void* left, const void* right, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const int difference =
        FoldedDifference(static_cast<const char*>(left)[i], static_cast<const char*>(right)[i]);
    if (difference != 0) return difference;
  }
  return 0;
}

int ut_stricmp(const char* left, const char* right) {
  if (left == right) return 0;
  if (left == nullptr) return 1;
  if (right == nullptr) return -1;
  return strcasecmp(left, right);
}

char* strlwr(char* text) {
  std::transform(text, text + std::strlen(text), text, AsciiToLower);
  return text;
}

char* strupr(char* text) {
  std::transform(text, text + std::strlen(text), text, AsciiToUpper);
  return text;
}

size_t RTrim(char* text) {
  if (text == nullptr) return 0;
  size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == ' ') text[--length] = '\0';
  return length;
}

bool isAscii7(const char* text, size_t length) {
  return text == nullptr ||
         std::all_of(text, text + length, [](char c) { return static_cast<uint8_t>(c) <= 0x7F; });
}

}  // namespace admintool
