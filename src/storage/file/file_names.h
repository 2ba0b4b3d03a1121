// The names of database, log and output files. Characters are stepped with OSCollation, and an
// extension may come with or without its ".".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/types.h"

namespace admintool {

// Where the file is that a database knows as `newname`, as the server finds it: a relative name
// begins at the database's directory, and an absolute one stays as it is. An empty name stays
// empty.
std::string MakeDBFullPath(std::string_view newname, std::string_view db_name,
                           std::optional<std::string_view> default_ext = std::nullopt);

// The first keeps an extension that is there; the second replaces it.
std::string AddDefaultExtension(std::string_view name, std::string_view newext);
std::string ChangeExtension(std::string_view name, std::string_view newext);

// ChangeExtension, without the directory.
std::string MakeFNameExt(std::string_view name, std::string_view newext);
inline constexpr auto& CopyFNameNewExt = MakeFNameExt;

// Whether the absolute forms are equal but for case. The second also reports that, as message
// `msgid` with `name1`.
bool IsSameFilename(std::string_view name1, std::string_view name2);
bool SameFilename(std::string_view name1, std::string_view name2, uint32_t msgid,
                  MSG_CALLBACK errorrtn);

// Takes the directory off `fname` if it is exactly that of `dbname`, or the working directory for a
// `dbname` without one. True when it did.
bool StripSamePath(std::string& fname, std::string_view dbname);
inline bool StripCWD(std::string& fname) { return StripSamePath(fname, {}); }

}  // namespace admintool
