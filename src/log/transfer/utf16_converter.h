#pragma once

#include <string>
#include <string_view>

#include "locale/charset/converter/converter.h"

namespace admintool::ltl {

// Turns national-character values into the UTF-16 that the replication server takes.
class Utf16Converter {
 public:
  Utf16Converter();

  // Converts a value, or its next chunk: a character cut off before the `last` is carried over. The
  // result is valid until the next call. An unknown character set and a bad character leave the
  // scan with kScanCorrupt.
  std::string_view convert_nchar_to_utf16(const char* charset, std::string_view chunk,
                                          bool last = true);

 private:
  void Select(const char* charset);

  CharsetConverter converter_;
  std::string charset_;
  PivotBuffer pivot_;
  std::string converted_;
};

}  // namespace admintool::ltl
