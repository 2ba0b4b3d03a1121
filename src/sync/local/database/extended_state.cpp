#include "sync/local/database/extended_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/text/ascii.h"

namespace admintool::sync {

namespace {

std::string_view KeyOf(ExtendedStateOp op) { return ExtStateSpecifiers[static_cast<size_t>(op)]; }

}  // namespace

void ExtendedStateParser::SetParseStr(const char* text) {
  const size_t length = text == nullptr ? 0 : strnlen(text, kMaxLen + 1);
  // A longer text cannot be ours; keeping a cut part could leave a wrong value.
  _parseStrLen = length > kMaxLen ? 0 : length;
  std::memcpy(_parseStr, text == nullptr ? "" : text, _parseStrLen);
  _parseStr[_parseStrLen] = '\0';
}

bool ExtendedStateParser::findOp(ExtendedStateOp op, size_t* keyStart, size_t* valStart,
                                 size_t* valEnd) const {
  const std::string_view text(_parseStr, _parseStrLen);
  const std::string_view key = KeyOf(op);
  for (size_t entry = 0; entry < text.size();) {
    const size_t end = std::min(text.find(';', entry), text.size());
    const std::string_view whole = text.substr(entry, end - entry);
    const size_t equals = whole.find('=');
    // An entry without "=" has no key; it is passed over.
    if (equals != std::string_view::npos && whole.substr(0, equals) == key) {
      *keyStart = entry;
      *valStart = entry + equals + 1;
      *valEnd = end;
      return true;
    }
    entry = end + 1;
  }
  return false;
}

bool ExtendedStateParser::GetStrValue(ExtendedStateOp op, std::string& value) const {
  size_t key = 0;
  size_t start = 0;
  size_t end = 0;
  value.clear();
  if (!findOp(op, &key, &start, &end) || start == end) return false;
  value.assign(_parseStr + start, end - start);
  return true;
}

bool ExtendedStateParser::GetUIntValue(ExtendedStateOp op, uint32_t* value) const {
  std::string text;
  if (!GetStrValue(op, text)) return false;
  uint64_t number = 0;
  for (const char c : text) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return false;
    number = number * 16 + static_cast<uint64_t>(digit);
    if (number > UINT32_MAX) return false;
  }
  *value = static_cast<uint32_t>(number);
  return true;
}

bool ExtendedStateParser::AddStrValue(ExtendedStateOp op, std::string_view value) {
  const std::string_view key = KeyOf(op);
  if (value.find_first_of(std::string_view(";\0", 2)) != std::string_view::npos) return false;
  if (key.size() + value.size() + _parseStrLen + 2 > kMaxLen) return false;
  char* out = _parseStr + _parseStrLen;
  if (_parseStrLen != 0) *out++ = ';';
  out = std::copy(key.begin(), key.end(), out);
  *out++ = '=';
  out = std::copy(value.begin(), value.end(), out);
  *out = '\0';
  _parseStrLen = static_cast<size_t>(out - _parseStr);
  return true;
}

bool ExtendedStateParser::AddUIntValue(ExtendedStateOp op, uint32_t value) {
  char digits[9];
  const int length = std::snprintf(digits, sizeof digits, "%X", value);
  return AddStrValue(op, std::string_view(digits, static_cast<size_t>(length)));
}

void ExtendedStateParser::removeEntry(size_t keyStart, size_t valEnd) {
  if (valEnd < _parseStrLen) {
    // Followed by ";": the rest, with its terminator, moves over the entry and its separator.
    std::memmove(_parseStr + keyStart, _parseStr + valEnd + 1, _parseStrLen - valEnd);
    _parseStrLen -= valEnd + 1 - keyStart;
  } else if (keyStart == 0) {
    _parseStrLen = 0;
  } else {
    _parseStrLen = keyStart - 1;  // cut at the ";" before it
  }
  _parseStr[_parseStrLen] = '\0';
}

bool ExtendedStateParser::DropValue(ExtendedStateOp op) {
  bool dropped = false;
  size_t key = 0;
  size_t start = 0;
  size_t end = 0;
  while (findOp(op, &key, &start, &end)) {
    removeEntry(key, end);
    dropped = true;
  }
  return dropped;
}

}  // namespace admintool::sync
