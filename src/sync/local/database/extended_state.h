// The extended state of a remote user: a short text kept with the user's synchronization state in
// the local database, carrying client state that must survive between runs. It is a sequence of
// key=value entries separated by ";", without escaping, at most 1023 characters. A value runs from
// the first "=" of its entry to the next ";", so it may hold "=" but never ";". Keys compare
// exactly; an entry with an empty value counts as absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace admintool::sync {

enum ExtendedStateOp : int {
  EXTST_DNLD_FNAME = 0,  // "df": the remote user's restartable download file, without directory
  EXTST_DNLD_ID = 1,     // "di": an id of that download, upper-case hexadecimal
};

inline constexpr std::string_view ExtStateSpecifiers[] = {"df", "di"};

class ExtendedStateParser {
 public:
  static constexpr size_t kMaxLen = 1023;

  // A null text, and a text longer than kMaxLen, give an empty one.
  void SetParseStr(const char* text);
  const char* GetParseStr() const { return _parseStr; }
  size_t GetParseStrLen() const { return _parseStrLen; }

  // True when the key is present with a non-empty value.
  bool GetStrValue(ExtendedStateOp op, std::string& value) const;
  // True when the value is present and is wholly hexadecimal digits that fit 32 bits.
  bool GetUIntValue(ExtendedStateOp op, uint32_t* value) const;

  // Appends the entry. Refused, with the text unchanged, when the text would grow past kMaxLen or
  // the value holds ";" or a terminator. An entry of the same key is not looked for: drop it first.
  bool AddStrValue(ExtendedStateOp op, std::string_view value);
  bool AddUIntValue(ExtendedStateOp op, uint32_t value);

  // Removes every entry of the key, also those with empty values, so that none can shadow an entry
  // added later. True when one was removed.
  bool DropValue(ExtendedStateOp op);

  // The first entry of the key, empty or not: where its key, its value and its value's end are.
  bool findOp(ExtendedStateOp op, size_t* keyStart, size_t* valStart, size_t* valEnd) const;

 private:
  void removeEntry(size_t keyStart, size_t valEnd);

  char _parseStr[kMaxLen + 1] = {};
  size_t _parseStrLen = 0;
};

}  // namespace admintool::sync
