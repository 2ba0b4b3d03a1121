/*
 * Decides where the program's own files go, trying candidate directories in a fixed order. Most
 * steps report failure as an empty string, which lets the next candidate take over and passes
 * through PlaceIn to the caller. Several of the functions create the application data directory on
 * the way, so asking for a path can change the disk. The data-source file follows its own
 * environment variables instead.
 */
#include "locale/install/placement.h"

#include "base/files/file_utils.h"
#include "base/files/posix_io.h"
#include "base/os/environment.h"
#include "base/paths/directories.h"
#include "base/paths/path.h"

namespace admintool {
namespace {

constexpr std::string_view kAppDataDirectory = ".quendra16";
constexpr std::string_view kDiagnosticsDirectory = "diagnostics";
constexpr std::string_view kDataSourceFile = ".odbc.ini";
constexpr mode_t kDirectoryMode = 0777;

// A path that is too long counts as no path at all; it is not cut, since a cut path would name
// another file.
std::string IfItFits(std::string path) { return path.size() <= kMaxPathLength ? path : ""; }

// Empty when there is no directory.
std::string PlaceIn(std::string_view directory, std::string_view name) {
  return directory.empty() ? "" : IfItFits(JoinPath(OsCharStepper(), directory, name));
}

bool IsWritable(std::string_view directory) { return is_writable_dir(OsCharStepper(), directory); }

std::string IfWritable(const char* directory) {
  return directory != nullptr && IsWritable(directory) ? directory : "";
}

// Creates the directory when it is missing; empty unless it can be written afterwards.
std::string Provide(const std::string& directory) {
  // The result of the creation can be ignored, because the check below decides; a directory that
  // someone else made in the meantime also passes.
  if (!PathExists(directory)) _posix_mkdir(directory, kDirectoryMode);
  return IfWritable(directory.c_str());
}

// Cut as the search for an existing data-source file cuts it, so that both mean the same file.
std::string DataSourceSetting(const char* variable) {
  return ut_getenv(variable, kEnvironmentPathSize).value_or("");
}

}  // namespace

std::string LS_GetQuenUserAppDataPath(bool create) {
  const auto home = get_user_home_directory();
  if (!home) return {};
  const std::string path = IfItFits(JoinPath(OsCharStepper(), *home, kAppDataDirectory));
  // Without `create` the path is only composed, and may name a directory that is missing or cannot
  // be written.
  return create ? Provide(path) : path;
}

std::string LS_PlaceIniFile(std::string_view base_name) {
  return PlaceIn(LS_GetQuenUserAppDataPath(/*create=*/true), base_name);
}

std::string LS_QualifyIniFile(std::string_view base_name) {
  // Even this lookup creates the application data directory when it is missing.
  std::string path = LS_PlaceIniFile(base_name);
  return IsReadableFile(path) ? path : "";
}

std::string LS_PlaceOdbcIniFile(std::string_view filename) {
  // The first two variables name the file itself, the next two a directory that holds it. The
  // first that is set wins, and whether its file exists is not tested here.
  for (const char* variable : {"ODBCINI", "ODBC_INI"}) {
    if (std::string path = DataSourceSetting(variable); !path.empty()) return path;
  }
  const std::string tail = '/' + std::string(filename);
  for (const char* variable : {"ODBCHOME", "HOME"}) {
    if (const std::string home = DataSourceSetting(variable); !home.empty()) return home + tail;
  }
  const auto home = get_true_user_home_directory();
  return home ? *home + tail : "";
}

std::string LS_PlaceQuenFile(std::string_view base_name) {
  if (base_name == kDataSourceFile) return LS_PlaceOdbcIniFile(base_name);
  const std::string app_data = LS_GetQuenUserAppDataPath(/*create=*/true);
  // Without an application data directory the bare name is returned, which is relative to the
  // current directory. A path that is too long still gives an empty string.
  return app_data.empty() ? std::string(base_name) : PlaceIn(app_data, base_name);
}

std::string LS_PlaceBackupHistoryFile(std::string_view base_name) {
  // The directory from the environment is used only if it can already be written; it is not
  // created.
  std::string directory = IfWritable(ut_getenv2("VQLOGDIR16"));
  if (directory.empty()) directory = LS_GetQuenUserAppDataPath(/*create=*/true);
  if (directory.empty()) directory = IfWritable(".");
  return PlaceIn(directory, base_name);
}

std::string LS_GetDiagnosticDir() {
  std::string directory = IfWritable(ut_getenv2("VQDIAGDIR"));
  // LS_PlaceIniFile serves here to name a subdirectory of the application data directory, creating
  // the parent first so that the subdirectory can be made in it.
  if (directory.empty()) directory = Provide(LS_PlaceIniFile(kDiagnosticsDirectory));
  if (directory.empty()) directory = IfWritable(".");
  if (directory.empty()) directory = IfWritable(UTGetTempDir().c_str());
  // The temporary directory that the environment names may not be usable.
  if (directory.empty()) directory = IfWritable("/tmp");
  return directory;
}

std::string LS_PlaceDiagnosticFile(std::string_view base_name) {
  return PlaceIn(LS_GetDiagnosticDir(), base_name);
}

bool is_writable_dir(const CharStepper& collation, std::string_view orig_dir) {
  const std::string directory = RemoveTrailingSlash(collation, orig_dir);
  // The access test alone would also accept a writable file, so the path must be a directory
  // first.
  return IsDirectory(directory) && _posix_access(directory, W_OK) == 0;
}

}  // namespace admintool
