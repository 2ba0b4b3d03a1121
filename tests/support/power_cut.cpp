// When this library is preloaded, the environment sets a power cut: POWER_CUT_AT_SYNC is N, and
// POWER_CUT_PROGRAM confines it to the program of that name. Every write to a regular file, and
// every change of its size, first keeps what it replaces, until the file is next synced. At the
// Nth sync, before it takes effect, the process ends at once with status 99, and the files are as a
// disk may leave them after losing its power: of the changes that no sync has covered, each file
// keeps the first few in the order they were made, a number drawn anew for each file (all, some or
// none), and loses the rest entirely. The draws follow from N, so a cut can be repeated. Names in
// directories count as durable at once.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace admintool::test {
namespace {

constexpr int kCutStatus = 99;

template <auto kFunction>
auto Real(const char* name) {
  return reinterpret_cast<decltype(kFunction)>(dlsym(RTLD_NEXT, name));
}

// How to take one change back: the bytes it replaced at `offset`, and the size the file had.
struct Undo {
  uint64_t offset;
  std::string bytes;
  uint64_t size;
};

// A file with changes that no sync has covered. The descriptor is our own, so that the changes
// can be taken back after the program has closed the file.
struct Unsynced {
  int fd = -1;
  std::vector<Undo> undo;
};

using FileId = std::pair<dev_t, ino_t>;

struct State {
  std::mutex mutex;
  std::atomic<long> syncs_left = 0;  // 0 while no cut is set; read before the mutex is taken
  unsigned seed = 0;
  std::map<FileId, Unsynced> files;
};

State& state() {
  static State* const shared = new State;  // lives as long as the process
  return *shared;
}

__attribute__((constructor)) void SetCutFromEnvironment() {
  const char* setting = std::getenv("POWER_CUT_AT_SYNC");
  const char* program = std::getenv("POWER_CUT_PROGRAM");
  if (setting == nullptr) return;
  if (program != nullptr && std::strcmp(program, program_invocation_short_name) != 0) return;
  state().syncs_left = std::max(1L, std::atol(setting));
  state().seed = static_cast<unsigned>(state().syncs_left.load());
}

bool IsRegular(int fd, struct stat& status) {
  return fd > STDERR_FILENO && fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// Keeps what [from, to) of the file holds, and its size. The caller holds the mutex.
void Keep(int fd, const struct stat& status, uint64_t from, uint64_t to) {
  const auto size = static_cast<uint64_t>(status.st_size);
  Undo undo{from, {}, size};
  if (from < size) {
    undo.bytes.resize(std::min(to, size) - from);
    const ssize_t got = pread(fd, undo.bytes.data(), undo.bytes.size(), static_cast<off_t>(from));
    undo.bytes.resize(got > 0 ? got : 0);
  }
  Unsynced& file = state().files[{status.st_dev, status.st_ino}];
  if (file.fd < 0) file.fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  file.undo.push_back(std::move(undo));
}

[[noreturn]] void Cut() {
  static const auto real_pwrite = Real<pwrite>("pwrite");
  static const auto real_ftruncate = Real<ftruncate>("ftruncate");
  static const auto real_fdatasync = Real<fdatasync>("fdatasync");
  std::mt19937 draw(state().seed);
  for (auto& [id, file] : state().files) {
    const size_t kept = std::uniform_int_distribution<size_t>(0, file.undo.size())(draw);
    for (auto undo = file.undo.rbegin(); undo != file.undo.rend() - kept; ++undo) {
      (void)real_pwrite(file.fd, undo->bytes.data(), undo->bytes.size(),
                        static_cast<off_t>(undo->offset));
      (void)real_ftruncate(file.fd, static_cast<off_t>(undo->size));
    }
    (void)real_fdatasync(file.fd);
  }
  _exit(kCutStatus);
}

// Runs `change` with what it replaces kept, holding every other change back meanwhile. `range`
// gives the bytes it replaces from the file's status.
template <typename Range, typename Change>
auto Changing(int fd, Range range, Change change) {
  if (state().syncs_left == 0) return change();
  struct stat status {};
  const std::lock_guard lock(state().mutex);
  if (IsRegular(fd, status)) {
    const auto [from, to] = range(status);
    Keep(fd, status, from, to);
  }
  return change();
}

// The sync is made while the mutex is held, so what it covers is no longer kept.
template <typename Sync>
int Syncing(int fd, Sync sync) {
  if (state().syncs_left == 0) return sync();
  struct stat status {};
  const std::lock_guard lock(state().mutex);
  if (!IsRegular(fd, status)) return sync();
  if (--state().syncs_left == 0) Cut();
  const auto file = state().files.find({status.st_dev, status.st_ino});
  if (file != state().files.end()) {
    close(file->second.fd);
    state().files.erase(file);
  }
  return sync();
}

uint64_t At(int fd) { return static_cast<uint64_t>(lseek(fd, 0, SEEK_CUR)); }

}  // namespace
}  // namespace admintool::test

using admintool::test::At;
using admintool::test::Changing;
using admintool::test::Real;
using admintool::test::Syncing;

#pragma GCC visibility push(default)

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  static const auto real = Real<pwrite>("pwrite");
  return Changing(
      fd, [&](const struct stat&) { return std::pair<uint64_t, uint64_t>(offset, offset + size); },
      [&] { return real(fd, data, size, offset); });
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
  static const auto real = Real<pwrite64>("pwrite64");
  return Changing(
      fd, [&](const struct stat&) { return std::pair<uint64_t, uint64_t>(offset, offset + size); },
      [&] { return real(fd, data, size, offset); });
}

ssize_t write(int fd, const void* data, size_t size) {
  static const auto real = Real<write>("write");
  return Changing(
      fd,
      [&](const struct stat& status) {
        const uint64_t from = (fcntl(fd, F_GETFL) & O_APPEND) ? status.st_size : At(fd);
        return std::pair<uint64_t, uint64_t>(from, from + size);
      },
      [&] { return real(fd, data, size); });
}

ssize_t writev(int fd, const iovec* pieces, int count) {
  static const auto real = Real<writev>("writev");
  uint64_t size = 0;
  for (int i = 0; i < count; ++i) size += pieces[i].iov_len;
  return Changing(
      fd,
      [&](const struct stat& status) {
        const uint64_t from = (fcntl(fd, F_GETFL) & O_APPEND) ? status.st_size : At(fd);
        return std::pair<uint64_t, uint64_t>(from, from + size);
      },
      [&] { return real(fd, pieces, count); });
}

int ftruncate(int fd, off_t size) {
  static const auto real = Real<ftruncate>("ftruncate");
  return Changing(
      fd, [&](const struct stat&) { return std::pair<uint64_t, uint64_t>(size, UINT64_MAX); },
      [&] { return real(fd, size); });
}

int ftruncate64(int fd, off64_t size) {
  static const auto real = Real<ftruncate64>("ftruncate64");
  return Changing(
      fd, [&](const struct stat&) { return std::pair<uint64_t, uint64_t>(size, UINT64_MAX); },
      [&] { return real(fd, size); });
}

int fsync(int fd) {
  static const auto real = Real<fsync>("fsync");
  return Syncing(fd, [&] { return real(fd); });
}

int fdatasync(int fd) {
  static const auto real = Real<fdatasync>("fdatasync");
  return Syncing(fd, [&] { return real(fd); });
}

#pragma GCC visibility pop
