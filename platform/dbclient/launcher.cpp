#include "dbclient/launcher.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/paths/directories.h"
#include "config/arguments/make_argv.h"

namespace dbclient {
namespace {

using admintool::UniqueFd;

constexpr char kDefaultServer[] = "ruvez16";

// The words point into `line`.
std::vector<char*> Words(std::string& line) {
  std::vector<char*> words;
  words.resize(admintool::expand_argv(line.data(), words, 0));
  return words;
}

// The server that was installed with this library comes first. A bare name is left to PATH.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  std::vector<std::filesystem::path> roots;
  if (Dl_info library{}; dladdr(kDefaultServer, &library) != 0) {
    roots.push_back(std::filesystem::path(library.dli_fname).parent_path() / "..");
  }
  if (std::string root = admintool::GetInstallationRoot(); !root.empty()) roots.emplace_back(root);
  for (const std::filesystem::path& root : roots) {
    std::string path = root / "bin64" / name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return name;
}

// The server outlives its starter, so it gets none of that one's files, signals or terminal.
class SpawnSettings {
 public:
  explicit SpawnSettings(int socket) {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    Check(posix_spawn_file_actions_adddup2(&actions, socket, dbwire::kFirstClientDescriptor));
    for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      Check(posix_spawn_file_actions_addopen(&actions, standard, "/dev/null", O_RDWR, 0));
    }
    Check(posix_spawn_file_actions_addclosefrom_np(&actions, dbwire::kFirstClientDescriptor + 1));

    sigset_t signals;
    sigemptyset(&signals);
    Check(posix_spawnattr_setsigmask(&attributes, &signals));
    sigfillset(&signals);
    Check(posix_spawnattr_setsigdefault(&attributes, &signals));
    Check(posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  }
  ~SpawnSettings() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  int error = 0;

 private:
  void Check(int result) {
    if (result != 0) error = result;
  }
};

Status CannotStart(std::string_view program, int error) {
  return Fail(Code::kCannotStartServer, "Cannot start the database server '", program,
              "': ", std::generic_category().message(error), '.');
}

}  // namespace

std::string ServerNameIn(const std::string& start_line) {
  std::string line = start_line;
  const std::vector<char*> words = Words(line);
  for (size_t i = 1; i + 1 < words.size(); ++i) {
    if (std::string_view(words[i]) == "-n") return words[i + 1];
    // Behind a database file, the switch names that database.
    if (words[i][0] != '-' && (i == 1 || words[i - 1][0] != '-')) break;
  }
  return {};
}

Result<UniqueFd> LaunchServer(const std::string& start_line) {
  std::string line = start_line.empty() ? kDefaultServer : start_line;
  std::vector<char*> arguments = Words(line);
  if (arguments.empty()) return CannotStart("", ENOENT);
  const std::string program = FindProgram(arguments.front());
  arguments.push_back(nullptr);

  std::string mark = dbwire::Concat(dbwire::kStartedByClient, "=1");
  std::vector<char*> environment{mark.data()};
  for (char** variable = environ; variable && *variable; ++variable) {
    environment.push_back(*variable);
  }
  environment.push_back(nullptr);

  std::array<int, 2> ends{};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0) {
    return CannotStart(program, errno);
  }
  UniqueFd ours(ends[0]);
  const UniqueFd theirs(ends[1]);
  const SpawnSettings settings(theirs.get());
  pid_t child = 0;
  const int error = settings.error != 0
                        ? settings.error
                        : posix_spawnp(&child, program.c_str(), &settings.actions,
                                       &settings.attributes, arguments.data(), environment.data());
  if (error != 0) return CannotStart(program, error);

  // The server goes on in a child of its own, which leaves the host program no zombie to collect.
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return ours;
}

}  // namespace dbclient
