/*
 * Gives the clients and servers of one user a private directory of Unix sockets to meet in. Open
 * checks the directory once and keeps its descriptor, through which the entries are then reached.
 * An entry's name is a prefix and a hash, so both sides can work it out from the same name or
 * path. A starting server takes the Lock, then calls RemoveStaleEntries before Listen, since a
 * leftover socket file makes bind fail.
 */
#include "dbwire/meeting_place.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "base/paths/directories.h"
#include "base/text/ascii.h"

namespace dbwire {
namespace {

using admintool::UniqueFd;

constexpr std::string_view kServerPrefix = "server-";
// Tells links apart from sockets, so that ServerEntries lists a server once however many files it
// runs.
constexpr std::string_view kFilePrefix = "file-";

// FNV-1a. Names and paths may be long and hold any byte; a socket's name may not.
uint64_t Hash(std::string_view text) {
  constexpr uint64_t kOffsetBasis = 0xCBF29CE484222325;
  constexpr uint64_t kPrime = 0x100000001B3;
  uint64_t hash = kOffsetBasis;
  for (const unsigned char c : text) hash = (hash ^ c) * kPrime;
  return hash;
}

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{.sun_family = AF_UNIX};
  // The initializer has zeroed the rest, so leaving out the last byte keeps the path terminated.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  return address;
}

UniqueFd NewSocket() { return UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

}  // namespace

Result<MeetingPlace> MeetingPlace::Open() {
  const std::string path = Concat(admintool::UTGetTempDirOrDefault(), "/.quendra16-", geteuid());
  mkdir(path.c_str(), S_IRWXU);  // whoever made it, it is checked below
  // A symbolic link at this name is refused, and fstat then looks at the very directory that was
  // opened.
  UniqueFd directory(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  // Mode 0700 passes; 0750 leaves 0050 after the mask and fails.
  if (!directory || fstat(directory.get(), &status) != 0 || status.st_uid != geteuid() ||
      (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return Fail(Code::kServerNotFound, "The servers' directory '", path,
                "' cannot be made, or is not private to this user.");
  }
  return MeetingPlace(std::move(directory));
}

std::string MeetingPlace::ServerEntry(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = admintool::AsciiToLower(c);
  return Concat(kServerPrefix, Hash(folded));
}

std::string MeetingPlace::FileEntry(std::string_view path) {
  return Concat(kFilePrefix, Hash(path));
}

// Through the descriptor, since the directory's own path may be too long for a socket address.
std::string MeetingPlace::PathOf(std::string_view entry) const {
  return Concat("/proc/self/fd/", directory_.get(), '/', entry);
}

std::vector<std::string> MeetingPlace::Entries(std::string_view prefix) const {
  std::vector<std::string> entries;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(PathOf(""), error), end; !error && entry != end;
       entry.increment(error)) {
    std::string name = entry->path().filename();
    if (name.starts_with(prefix)) entries.push_back(std::move(name));
  }
  std::ranges::sort(entries);
  return entries;
}

std::vector<std::string> MeetingPlace::ServerEntries() const { return Entries(kServerPrefix); }

UniqueFd MeetingPlace::Connect(const std::string& entry) const {
  const sockaddr_un address = AddressOf(PathOf(entry));
  UniqueFd link = NewSocket();
  while (link &&
         connect(link.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINTR) link.reset();
  }
  return link;
}

// The lock belongs to the open directory, so two places opened separately exclude each other,
// while two Locks on one place do not. The place must outlive the Lock, which holds only the
// descriptor's number.
MeetingPlace::Lock::Lock(const MeetingPlace& place) : directory_(place.directory_.get()) {
  while (flock(directory_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

MeetingPlace::Lock::~Lock() { flock(directory_, LOCK_UN); }

void MeetingPlace::RemoveStaleEntries() const {
  for (const std::string& entry : Entries("")) {
    // A socket file that nobody listens on refuses, and a link whose socket is gone is not found.
    // A server between bind and listen refuses too, so without the lock its entry could be removed
    // here.
    if (!Connect(entry) && (errno == ECONNREFUSED || errno == ENOENT)) Remove(entry);
  }
}

UniqueFd MeetingPlace::Listen(const std::string& entry) const {
  const sockaddr_un address = AddressOf(PathOf(entry));
  UniqueFd listener = NewSocket();
  if (listener &&
      (bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
       listen(listener.get(), SOMAXCONN) != 0)) {
    listener.reset();
  }
  return listener;
}

bool MeetingPlace::Link(const std::string& file_entry, const std::string& server_entry) const {
  // symlinkat does not replace an existing entry. The target is a bare name, resolved within the
  // directory itself.
  Remove(file_entry);
  return symlinkat(server_entry.c_str(), directory_.get(), file_entry.c_str()) == 0;
}

void MeetingPlace::Remove(const std::string& entry) const {
  unlinkat(directory_.get(), entry.c_str(), 0);
}

}  // namespace dbwire
