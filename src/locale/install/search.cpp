#include "locale/install/search.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "base/files/bitness.h"
#include "base/files/file_utils.h"
#include "base/paths/absolute.h"
#include "base/paths/directories.h"
#include "base/paths/path.h"
#include "base/paths/search.h"
#include "base/text/ascii.h"
#include "base/text/bounded.h"
#include "base/text/split.h"
#include "locale/install/placement.h"

namespace admintool {

char** _argv = nullptr;

namespace {

// A sub-directory, and the kinds of file that may lie there.
struct _locations {
  int when;
  std::string_view rel_path;
};

constexpr int kAnyKind = 0xFFFF;
constexpr int kNotPrograms = kAnyKind & ~(kProgramFile | kAcceptDirectory);
constexpr int kJavaKinds = kJavaFile | kJavaRuntimeFile;
constexpr int kScriptKinds = kScriptFile | kInstalledScriptFile;

constexpr _locations unix_locations[] = {
    {kAnyKind, "../"},
    {kAnyKind, "bin64/"},
    {kAnyKind, "../bin64/"},
    {kNotPrograms, "lib64/"},
    {kNotPrograms, "../lib64/"},
    {kNotPrograms, "lib/"},
    {kNotPrograms, "../lib/"},
    {kJavaKinds, "java/"},
    {kJavaKinds, "../java/"},
    {kScriptKinds, "scripts/"},
    {kScriptKinds, "../scripts/"},
    {kResourceFile, "res/"},
    {kResourceFile, "../res/"},
    {kTixFile, "tix/"},
    {kTixFile, "../tix/"},
    {kJavaRuntimeFile, "eclipse/plugins/"},
    {kJavaRuntimeFile, "../eclipse/plugins/"},
    {kJavaRuntimeFile, "jre170/bin/"},
    {kJavaRuntimeFile, "../jre170/bin/"},
    {kJavaRuntimeFile, "bin64/jre170/bin/"},
    {kJavaRuntimeFile, "../bin64/jre170/bin/"},
};

// The bits that do not make a file one that the user may keep a copy of.
constexpr int kNeverAUserFile =
    kProgramFile | kLibraryFile | kJavaFile | kAcceptDirectory | kBesideProgramOnly;

std::string Join(std::string_view directory, std::string_view name) {
  return JoinPath(OsCharStepper(), directory, name);
}

bool HasSeparator(std::string_view path) {
  return FindLastPathSeparator(OsCharStepper(), path).has_value();
}

// The search for one name. Each step gives the path that it found, or an empty one.
class Search {
 public:
  Search(int type, std::string_view name, a_qualify_cb callback)
      : type_(type), name_(name), callback_(callback) {}

  std::string Everywhere(std::uint32_t flags) const;
  std::string InDirectory(std::string_view directory) const;
  std::string AsGivenOrAlong(ZString variable) const;

 private:
  std::string BesideProgram() const;
  std::string InUserPlaces() const;
  std::string InEnvironment() const;
  std::string InSubdirectoriesAlong(ZString variable) const;
  std::string AsGiven(const std::string& name) const;
  std::string Along(ZString variable, std::string_view name) const;

  // The name behind each sub-directory of the kind.
  std::vector<std::string> NamesInSubdirectories() const;

  bool IsExecutableCode() const { return type_ == kProgramFile || type_ == kLibraryFile; }
  bool HasRightForm(const std::string& path) const {
    return path.size() <= kMaxPathLength && ((type_ & kAcceptDirectory) != 0 || !IsDirectory(path));
  }
  bool Accepts(const std::string& path) const {
    return FileExists(path) && HasRightForm(path) && callback_(type_, path.c_str());
  }

  int type_;
  std::string name_;
  a_qualify_cb callback_;
};

std::string Search::Everywhere(std::uint32_t flags) const {
  std::string path = BesideProgram();
  if (!path.empty() || type_ == kBesideProgramOnly) return path;
  path = InDirectory(GetInstallationRoot());
  if (path.empty()) path = InUserPlaces();
  if (!path.empty() || type_ == kInstalledScriptFile) return path;
  return (flags & kQualifySkipEnvironment) != 0 ? "" : InEnvironment();
}

std::string Search::BesideProgram() const {
  std::string path = InDirectory(LS_GetPathFromExecName());
  if (!path.empty() || _argv == nullptr || _argv[0] == nullptr) return path;

  // The program may have been started through a link that lies in another installation.
  const std::string started_as =
      HasSeparator(_argv[0]) ? _argv[0] : _local_searchenv(_argv[0], "PATH", type_, callback_);
  path = InDirectory(RemoveFilename(OsCharStepper(), started_as));
  if (!path.empty()) return path;
  return InDirectory(RemoveFilename(OsCharStepper(), CanonicalizePath(started_as).value_or("")));
}

std::string Search::InDirectory(std::string_view directory) const {
  if (name_.empty() || directory.empty()) return {};
  std::vector<std::string> candidates = {Join(directory, name_)};
  if (const auto real_directory = CanonicalizePath(std::string(directory))) {
    candidates.push_back(Join(*real_directory, name_));
  }
  if (type_ != kBesideProgramOnly) {
    for (const std::string& name : NamesInSubdirectories()) {
      candidates.push_back(Join(directory, name));
    }
  }
  for (const std::string& candidate : candidates) {
    if (Accepts(candidate)) return candidate;
  }
  return {};
}

std::string Search::InUserPlaces() const {
  if (!IsExecutableCode() && type_ != kInstalledScriptFile && Accepts(name_)) return name_;
  if ((type_ & ~kNeverAUserFile) == 0) return {};
  const std::string app_data = LS_GetQuenUserAppDataPath(/*create=*/false);
  if (app_data.empty()) return {};
  std::string path = Join(app_data, name_);
  return Accepts(path) ? path : "";
}

std::string Search::InEnvironment() const {
  if (name_.empty()) return {};
  std::array variables = {"PATH", "LD_LIBRARY_PATH"};
  if (type_ == kLibraryFile) std::swap(variables[0], variables[1]);
  for (const char* variable : variables) {
    std::string path = AsGivenOrAlong(variable);
    if (path.empty()) path = InSubdirectoriesAlong(variable);
    if (!path.empty()) return path;
  }
  return {};
}

// Whoever can write to the current directory must not be able to plant code there, so a program or
// a library is taken from it only when the caller spelled out a path.
std::string Search::AsGivenOrAlong(ZString variable) const {
  std::string path = !IsExecutableCode() || HasSeparator(name_) ? AsGiven(name_) : "";
  return path.empty() ? Along(variable, name_) : path;
}

std::string Search::InSubdirectoriesAlong(ZString variable) const {
  for (const std::string& name : NamesInSubdirectories()) {
    std::string path = IsExecutableCode() ? "" : AsGiven(name);
    if (path.empty()) path = Along(variable, name);
    if (!path.empty()) return path;
  }
  return {};
}

std::string Search::AsGiven(const std::string& name) const {
  if (!PathExists(name)) return {};
  std::string path = InWorkingDirectory(name);
  return HasRightForm(path) ? path : "";
}

std::string Search::Along(ZString variable, std::string_view name) const {
  for (const std::string& path : PathsAlongVariable(name, variable, kMaxPathLength)) {
    if (PathExists(path) && HasRightForm(path) && callback_(type_, path.c_str())) return path;
  }
  return {};
}

std::vector<std::string> Search::NamesInSubdirectories() const {
  std::vector<std::string> names;
  for (const _locations& location : unix_locations) {
    if ((location.when & type_) != 0) names.push_back(std::string(location.rel_path) + name_);
  }
  return names;
}

bool IsJavaFileName(std::string_view name) {
  constexpr std::array kExtensions = {".class", ".cls", ".jar", ".zip"};
  const auto dot = FindExtensionSeparator(OsCharStepper(), name);
  return dot && std::any_of(kExtensions.begin(), kExtensions.end(), [&](const char* extension) {
           return EqualsIgnoreCase(name.substr(*dot), extension);
         });
}

}  // namespace

bool defaultQualifyCB(int type, const char* path) {
  return type != kLibraryFile || UTFileBitnessInfo(path).getBitness() == 64;
}

std::string LS_QualifyQuenFile(int type, std::string_view base_name, a_qualify_cb callback,
                               std::uint32_t flags) {
  return Search(type, base_name, callback).Everywhere(flags);
}

std::size_t LS_QualifyQuenFile(int type, std::string_view base_name, std::span<char> qualified_name,
                               a_qualify_cb callback, std::uint32_t flags) {
  const std::string path = LS_QualifyQuenFile(type, base_name, callback, flags);
  if (path.size() < qualified_name.size()) {
    ut_strcpy(qualified_name.data(), qualified_name.size(), path);
  }
  return path.size();
}

std::string LS_SearchDir(int type, std::string_view base_name, std::string_view base_dir,
                         a_qualify_cb callback) {
  return Search(type, base_name, callback).InDirectory(base_dir);
}

std::string _local_searchenv(std::string_view name, ZString env_var, int type,
                             a_qualify_cb callback) {
  return Search(type, name, callback).AsGivenOrAlong(env_var);
}

a_dll_handle UTLoadQualifiedLibrary(std::string_view name) {
  const std::string path = LS_QualifyQuenFile(kLibraryFile, name);
  return path.empty() ? nullptr : UTLoadLibrary(path);
}

std::string LS_GetExecFileName() {
  if (auto path = ReadLinkTarget("/proc/self/exe")) return std::move(*path);
  return program_invocation_name != nullptr ? program_invocation_name : "";
}

std::string LS_GetPathFromExecName() {
  return RemoveFilename(OsCharStepper(), LS_GetExecFileName());
}

std::string LS_QualifyFileWithClassPath(std::string_view base_name, const char* classpath) {
  if (classpath == nullptr) return LS_QualifyQuenFile(kJavaFile, base_name);
  if (!IsJavaFileName(base_name)) return {};

  for (const std::string_view entry : SplitItems(classpath, ':')) {
    const bool names_the_file = entry.find(base_name) != std::string_view::npos;
    std::string path = names_the_file ? std::string(entry) : Join(entry, base_name);
    if (path.size() > kMaxPathLength) break;
    if (IsReadableFile(path)) return path;
  }
  std::string path(base_name);
  return IsReadableFile(path) ? path : "";
}

}  // namespace admintool
