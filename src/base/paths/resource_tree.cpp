#include "base/paths/resource_tree.h"

#include <cerrno>

#include "base/files/file_utils.h"
#include "base/files/posix_io.h"
#include "base/os/environment.h"
#include "base/paths/absolute.h"
#include "base/paths/directories.h"

namespace admintool {
namespace {

constexpr const char* kDefaultRoot = "/tmp/.Quendra";
constexpr std::string_view kDefaultServerName = "__Quen__";
constexpr std::size_t kMaxRootLength = 67;
constexpr std::size_t kMaxServerNameLength = 31;
constexpr mode_t kOwnerOnlyMask = S_IRWXG | S_IRWXO;

std::string FindRoot() {
  const std::string temp_dir = UTGetTempDir();
  std::string root = temp_dir.empty() ? kDefaultRoot : temp_dir.substr(0, kMaxRootLength);
  if (root.ends_with('/')) root.pop_back();
  return root;
}

// A root of "/" has lost its only character.
std::string RootDirectory() { return GetUnixResourceRoot() + '/'; }

// The parent of an absolute, folded path; that of "/a" is empty.
void GoToParent(std::string& path) { path.erase(path.rfind('/')); }

bool IsSameFile(const char* first_path, const char* second_path) {
  a_posix_statbuf first{};
  a_posix_statbuf second{};
  return _posix_stat(first_path, &first) == 0 && _posix_stat(second_path, &second) == 0 &&
         first.pst_dev == second.pst_dev && first.pst_ino == second.pst_ino;
}

bool IsSharedTempDir(const char* directory) {
  for (const char* shared :
       {"/tmp", kDefaultRoot, ut_getenv2("TMP"), ut_getenv2("TMPDIR"), ut_getenv2("TEMP")}) {
    if (shared != nullptr && IsSameFile(directory, shared)) return true;
  }
  return false;
}

mode_t WithheldBy(const a_posix_statbuf& directory) {
  if (directory.pst_uid != ::getuid()) return 0;
  mode_t withheld = 0;
  if ((directory.pst_mode & S_IRWXG) == 0) withheld |= S_IRWXG;
  if ((directory.pst_mode & S_IRWXO) == 0) withheld |= S_IRWXO;
  return withheld;
}

mode_t FindMask() {
  const char* start = ut_getenv2("VQTMP");
  if (start == nullptr || *start == '\0' || IsSharedTempDir(start)) return 0;

  std::string directory = CanonicalizePath(start).value_or(_fullpath(start).value_or("/"));
  mode_t mask = 0;
  // VQTMP itself need not exist yet.
  for (bool is_parent = false; directory.size() > 1 && mask != kOwnerOnlyMask; is_parent = true) {
    a_posix_statbuf status{};
    if (_posix_stat(directory, &status) == 0) {
      mask |= WithheldBy(status);
    } else if (is_parent) {
      break;
    }
    GoToParent(directory);
  }
  return mask;
}

bool MakeStickyIfPublic(const std::string& directory) {
  a_posix_statbuf status{};
  if (_posix_stat(directory, &status) != 0) return false;
  if ((status.pst_mode & S_IWOTH) == 0) return true;
  return _posix_chmod(directory, (status.pst_mode & ~S_IFMT) | S_ISVTX) == 0;
}

}  // namespace

const std::string& GetUnixResourceRoot() {
  static const std::string root = FindRoot();
  return root;
}

std::string GetEngineResourceRoot(std::string_view server_name) {
  if (server_name.empty()) server_name = kDefaultServerName;
  return RootDirectory().append(server_name.substr(0, kMaxServerNameLength));
}

std::string GetEngineTempRoot(std::string_view server_name) {
  return GetEngineResourceRoot(server_name) + "/tmp";
}

bool EngineResourceRootExist(std::string_view server_name) {
  const std::string directory = GetEngineResourceRoot(server_name);
  return IsDirectory(directory) && FileExists(directory);
}

bool CanCreateUnixResourceRoot() {
  auto level = _fullpath(RootDirectory());
  if (!level) return false;
  for (; !level->empty(); GoToParent(*level)) {
    if (_posix_access(*level + '/', W_OK) == 0) return true;
    if (errno != ENOENT) return false;
  }
  return _posix_access("/", W_OK) == 0;
}

bool CreateUnixResourceRoot() {
  const std::string root = RootDirectory();
  // The mask belongs to the whole process, so it is touched only when there is work to do.
  if (IsDirectory(root)) return true;
  const mode_t process_mask = _posix_umask(GetResourceTreeFileCreationMask());
  const bool created = CreateDir(root) == 0;
  _posix_umask(process_mask);
  return created ? MakeStickyIfPublic(root) : errno == EEXIST && IsDirectory(root);
}

mode_t GetResourceTreeFileCreationMask() {
  static const mode_t mask = FindMask();
  return mask;
}

}  // namespace admintool
