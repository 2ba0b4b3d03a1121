#include "storage/file/file_names.h"

#include "base/paths/absolute.h"
#include "base/paths/path.h"
#include "base/text/ascii.h"
#include "locale/collation/collation.h"
#include "locale/messages/output.h"

namespace admintool {
namespace {

std::string AbsoluteIfPossible(std::string_view name) {
  return _fullpath(name).value_or(std::string(name));
}

}  // namespace

std::string MakeDBFullPath(std::string_view newname, std::string_view db_name,
                           std::optional<std::string_view> default_ext) {
  if (newname.empty()) return {};
  // The server joins every relative name to the database's directory, also one that has
  // directories of its own; taking such a name from the working directory would name some other
  // database's file.
  std::string path =
      newname.starts_with('/') ? std::string() : RemoveFilename(OSCollation, db_name);
  path += newname;
  return default_ext ? AddDefaultExtension(path, *default_ext) : path;
}

std::string AddDefaultExtension(std::string_view name, std::string_view newext) {
  return AppendExtension(OSCollation, name, newext);
}

std::string ChangeExtension(std::string_view name, std::string_view newext) {
  return ReplaceExtension(OSCollation, name, newext);
}

std::string MakeFNameExt(std::string_view name, std::string_view newext) {
  return ChangeExtension(FindFilename(OSCollation, name), newext);
}

bool IsSameFilename(std::string_view name1, std::string_view name2) {
  return EqualsIgnoreCase(AbsoluteIfPossible(name1), AbsoluteIfPossible(name2));
}

bool SameFilename(std::string_view name1, std::string_view name2, uint32_t msgid,
                  MSG_CALLBACK errorrtn) {
  if (!IsSameFilename(name1, name2)) return false;
  MessageByID(errorrtn, msgid, name1);
  return true;
}

bool StripSamePath(std::string& fname, std::string_view dbname) {
  std::string directory = RemoveFilename(OSCollation, dbname);
  if (directory.empty()) {
    const std::optional<std::string> working = WorkingDirectory();
    if (!working) return false;
    directory = AppendPathSeparator(OSCollation, *working);
  }
  if (RemoveFilename(OSCollation, fname) != directory) return false;
  fname.erase(0, directory.size());
  return true;
}

}  // namespace admintool
