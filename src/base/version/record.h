// Reading and blanking the version record that every deliverable carries, without loading the
// file. docs/version-record.md describes the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/zstring.h"

namespace admintool {

enum an_info_found { FOUND_NOTHING = 0, FOUND_DBVERSION = 1 };

// One entry. A blanked entry has a label of 0x01 bytes, no "=" and an empty value.
struct ta {
  std::string label;
  bool equal = false;  // whether the entry has its "="
  std::string value;
  std::size_t offset = 0;  // of the label, in the record

  bool operator==(const ta&) const = default;
};

// One extension. A blanked extension has the label '?' and zeros for data.
struct tb {
  char label = 0;
  std::string value;
  std::size_t label_offset = 0;  // in the record, within the "EXTENSIONS" entry
  std::size_t value_offset = 0;

  bool operator==(const tb&) const = default;
};

// A record. It owns all its text, so it may be copied freely.
struct tc {
  std::vector<ta> args;
  std::vector<tb> exts;
  std::uint64_t file_offset = 0;  // of the first entry, which is where the record's offsets start
  std::size_t data_length = 0;    // what the entries and the extensions use of `buffer`
  std::size_t extensions = 0;     // the offset of the extension data
  std::string buffer;             // up to 4096 bytes of the file, from `file_offset` on

  bool operator==(const tc&) const = default;
};

// Reads the first record of a file. A damaged record counts as none, and so does a symbolic link
// unless `follow_link` is set; `info` is then empty.
an_info_found __Get_dbversion_info(ZString fname, tc& info, bool follow_link);

// The same for bytes in memory. Returns the offset of the first entry, or -1.
std::int64_t __Get_dbversion_info_mem(std::string_view bytes, tc& info);

// Entries are found without regard to case. The look-ups accept a null `info`; an index is -1 and a
// value null when there is no match. A value lives as long as `info`.
int __Find_arg_index(const tc* info, std::string_view label);
const char* __Find_arg(const tc* info, std::string_view label);
// The value, else `def`, else (only when there is an `info`) the label itself.
const char* __Find_arg_safe(const tc* info, const char* label, const char* def);
// Only the first character of `label` counts.
int __Find_ext_index(const tc* info, std::string_view label);

// Blanks, in the file from which `info` was read, the entry labelled `zap` and every extension
// whose label occurs in `xap`. Either may be empty. `info` itself does not change.
bool __Zap_dbversion_info(ZString fname, const tc& info, std::string_view zap,
                          std::string_view xap);

inline void __Clone_dbversion_info(const tc& old_info, tc& new_info) { new_info = old_info; }

}  // namespace admintool
