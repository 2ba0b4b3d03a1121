#pragma once

#include <cstdint>
#include <string>

#include "base/text/zstring.h"

namespace admintool {

// The four version numbers in a file's version record; links are followed. False, with nothing
// changed, unless all four are there.
bool GetORVUnixVer(ZString file, std::int32_t& major, std::int32_t& minor, std::int32_t& patch,
                   std::int32_t& build);

// A version of four numbers, such as 16.0.0.1. A `set` that fails changes nothing.
class QDFileVersion {
 public:
  void set(std::int32_t major, std::int32_t minor, std::int32_t patch, std::int32_t build);
  // Four integers in C notation, separated by ".".
  bool set(ZString text);
  bool set_from_file(ZString filename);

  // At most 31 characters.
  std::string as_string() const;

 private:
  std::int32_t _major = 0;
  std::int32_t _minor = 0;
  std::int32_t _patch = 0;
  std::int32_t _build = 0;
};

}  // namespace admintool
