// The version record of the running deliverable. Only a target that was given one with
// add_version_record (cmake/version_record.cmake) can use this header.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/version/record.h"

namespace admintool {

// The whole record, from its marker on.
std::string_view OwnVersionRecord();

// The entry at `position`, counted from 0, as "LABEL=value"; empty when there is none.
inline std::string OwnVersionEntry(std::size_t position) {
  tc info;
  __Get_dbversion_info_mem(OwnVersionRecord(), info);
  if (position >= info.args.size() || !info.args[position].equal) return {};
  return info.args[position].label + '=' + info.args[position].value;
}

}  // namespace admintool
