#include "base/paths/directories.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "base/files/file_utils.h"
#include "base/os/environment.h"
#include "base/os/random.h"
#include "base/os/user.h"
#include "base/paths/path.h"

namespace admintool {
namespace {

std::string RootFrom(const char* value) {
  if (value == nullptr) return {};
  const std::string_view root = value;
  if (root.size() >= kMaxPathLength) {
    errno = ENAMETOOLONG;
    return {};
  }
  const std::size_t last = root.find_last_not_of('/');
  return last == std::string_view::npos ? "" : std::string(root.substr(0, last + 1));
}

std::optional<std::string> FindHome(bool ignore_env) {
  if (const char* home = ignore_env ? nullptr : ut_getenv2("HOME")) return home;
  if (const auto user = unix_getpwuid(::getuid())) return user->home_directory;
  return std::nullopt;
}

std::optional<std::string> RandomName() {
  // 32 characters, so that each is equally likely, and of one case for the sake of file systems
  // that ignore it.
  constexpr std::string_view kAlphabet = "0123456789abcdefghijklmnopqrstuv";
  std::array<std::uint8_t, 10> bytes{};
  if (!FillSystemRandom(bytes)) return std::nullopt;
  std::string name;
  for (const std::uint8_t byte : bytes) name += kAlphabet[byte % kAlphabet.size()];
  return name;
}

}  // namespace

std::string GetInstallationRoot() {
  const char* value = ut_getenv2("VQDIR16");
  return RootFrom(value != nullptr ? value : ut_getenv2("VQ16"));
}

std::string GetBrenvikInstallationRoot() { return RootFrom(ut_getenv2("BRENVIK")); }

std::optional<std::string> get_user_home_directory(bool ignore_env) {
  auto home = FindHome(ignore_env);
  if (!home || home->size() >= kMaxPathLength) return std::nullopt;
  if (home->ends_with('/')) home->pop_back();
  return home;
}

std::optional<std::string> get_true_user_home_directory() {
  return get_user_home_directory(/*ignore_env=*/true);
}

std::string UTGetTempDir() {
  for (const char* variable : {"VQTMP16", "TMP", "TMPDIR", "TEMP"}) {
    if (auto directory = ut_getenv(variable, kEnvironmentPathSize)) return std::move(*directory);
  }
  return {};
}

std::string UTGetTempDirOrDefault() {
  std::string directory = UTGetTempDir();
  return directory.empty() ? "/tmp" : directory;
}

std::string GetTempFilename(std::string_view prefix) {
  const std::string stem = JoinPath(OsCharStepper(), UTGetTempDirOrDefault(), prefix);
  while (const auto suffix = RandomName()) {
    std::string path = stem + *suffix;
    if (!NameIsTaken(path)) return path;
  }
  return {};
}

}  // namespace admintool
