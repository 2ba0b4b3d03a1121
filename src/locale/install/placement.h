// Where the user's own files go. Every function gives an empty path when there is no place.
#pragma once

#include <string>
#include <string_view>

#include "base/text/char_stepper.h"

namespace admintool {

// The application-data directory, ".quendra16" in the home directory. With `create` it is made
// when missing and must be writable.
std::string LS_GetQuenUserAppDataPath(bool create);

// `base_name` in the application-data directory, which is created on demand.
std::string LS_PlaceIniFile(std::string_view base_name);

// The same, but only when that is a readable file.
std::string LS_QualifyIniFile(std::string_view base_name);

// Where a new data-source file goes: ODBCINI or ODBC_INI as a whole name, else `filename` in
// ODBCHOME, in HOME or in the home directory of the password database.
std::string LS_PlaceOdbcIniFile(std::string_view filename);

// ".odbc.ini" goes where LS_PlaceOdbcIniFile says. Any other name goes into the application-data
// directory or, when that cannot be had, stays as it is.
std::string LS_PlaceQuenFile(std::string_view base_name);

// `base_name` in the first that is writable of VQLOGDIR16, the application-data directory and ".".
std::string LS_PlaceBackupHistoryFile(std::string_view base_name);

// The first that is writable of VQDIAGDIR, "diagnostics" in the application-data directory
// (created on demand), "." and the temporary directory.
std::string LS_GetDiagnosticDir();
std::string LS_PlaceDiagnosticFile(std::string_view base_name);

// Whether the path is a directory that the user may write.
bool is_writable_dir(const CharStepper& collation, std::string_view orig_dir);

}  // namespace admintool
