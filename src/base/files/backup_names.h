// Setting a file aside under a numbered or a dated name. A name counts as taken when any directory
// entry has it, so nothing is ever overwritten by accident.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace admintool {

// "log" and 3 give "log.3".
std::string MakeVersionedName(std::string_view base, int version);

// Renames the file to a backup name:
//   count < 0   "<path>.old", replacing an earlier one;
//   count = 0   the first free name of "<path>.1" to "<path>.1000", failing when there is none;
//   count > 0   the first free name up to "<path>.<count>". When all are taken, backup 1 is dropped
//               and the others move down by one, so the highest number is always the newest.
bool RenameVersionedFile(const std::string& path, int count);

// A dated name lies in the file's directory and is the local date as YYMMDD, the first free counter
// from 00 upwards, and `extension`. Both functions need a file that is writable.
bool RenameFileUsingDate(const std::string& path, std::string_view extension);

// Returns the name of the copy. On failure no partial copy is left.
std::optional<std::string> CopyFileUsingDate(const std::string& path, std::string_view extension);

}  // namespace admintool
