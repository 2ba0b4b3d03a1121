/*
 * Carries the bytes of a data file to or from a regular file, a FIFO or a pipe between two
 * statements of this server. Open chooses the way by name and direction and leaves a non-blocking
 * descriptor in fd_, so that a wait for a partner is a row of short pauses with a look for a
 * cancel between them. Read and Write keep their first failure in status_, and Finish must succeed
 * for a regular output file to outlive its Channel.
 */
#include "dbserver/transfer/channel.h"

#include <poll.h>
#include <sys/file.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "dbserver/store/disk_file.h"
#include "dbserver/txn/transaction.h"

namespace dbserver {
namespace {

using admintool::a_posix_statbuf;
using admintool::UniqueFd;
using Direction = Channel::Direction;

constexpr std::string_view kServerPipePrefix = R"(\\.\pipe\)";
constexpr mode_t kDataFileMode = S_IRWXU | S_IRWXG;
// Between two looks for a cancel.
constexpr std::chrono::milliseconds kLongestPause{20};
constexpr std::chrono::microseconds kShortestPause{100};

// The ends of server pipes that wait to be picked up.
struct OfferedEnds {
  std::mutex mutex;
  std::condition_variable taken;
  // Each pointer leads to a local variable of the thread that waits in JoinServerPipe, so it may
  // be followed only under the mutex and while its entry is in the map.
  std::map<std::pair<std::string, Direction>, UniqueFd*> ends;
};

OfferedEnds& Offered() {
  static OfferedEnds offered;
  return offered;
}

bool IsFifo(const std::string& path) {
  // OpenOutput goes on to report its failed open after this call, so the stat must not leave its
  // own errno behind.
  const admintool::ErrnoKeeper keeper;
  a_posix_statbuf status{};
  return admintool::_posix_stat(path, &status) == 0 && S_ISFIFO(status.pst_mode);
}

bool MustRetry() { return errno == EAGAIN || errno == EINTR; }

}  // namespace

bool Channel::IsServerPipe(const std::string& name) { return name.starts_with(kServerPipePrefix); }

Channel::~Channel() {
  // The members are destroyed after this body, so the file is removed while fd_ still holds its
  // lock.
  if (unfinished_file_) admintool::_posix_unlink(name_);
}

Status Channel::Open(std::string name, Direction direction) {
  name_ = std::move(name);
  if (name_.find('\0') != std::string::npos) {
    return Fail(Code::kIoError, "The name of a file cannot hold a zero byte.");
  }
  if (IsServerPipe(name_)) return JoinServerPipe(direction);
  return direction == Direction::kRead ? OpenInput() : OpenOutput();
}

// Whoever comes first makes the pipe, and waits until its other end is taken.
Status Channel::JoinServerPipe(Direction direction) {
  OfferedEnds& offered = Offered();
  std::unique_lock lock(offered.mutex);
  if (const auto waiting = offered.ends.extract({name_, direction})) {
    fd_ = std::move(*waiting.mapped());
    offered.taken.notify_all();
    return {};
  }

  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return FileFailure("create", name_);
  const bool reads = direction == Direction::kRead;
  fd_.reset(ends[reads ? 0 : 1]);
  UniqueFd other(ends[reads ? 1 : 0]);
  // The key names the direction of the partner, not of this side. A reader that comes first keeps
  // ends[0] and offers ends[1] under kWrite, where a writer will look; a second reader finds
  // nothing under kRead, and its own offer under kWrite then fails as in use.
  const std::pair key(name_, reads ? Direction::kWrite : Direction::kRead);
  if (!offered.ends.emplace(key, &other).second) {
    return Fail(Code::kFileInUse, "The pipe '", name_, "' is in use.");
  }
  Status status;
  while (other && status.ok()) {
    offered.taken.wait_for(lock, kLongestPause);
    status = transaction_.CheckInterrupt();
  }
  // An end that was taken has left the map already, and its key may by now belong to another pair.
  // One not taken must go before `other` does, or the map would keep a dangling pointer.
  if (other) offered.ends.erase(key);
  return status;
}

Status Channel::OpenInput() {
  fd_.reset(admintool::_posix_open(name_, O_RDONLY | O_NONBLOCK));
  return fd_ ? Status() : FileFailure("open", name_);
}

Status Channel::OpenOutput() {
  // A FIFO cannot be opened before it has a reader, and nothing announces one.
  for (auto pause = kShortestPause;; pause = std::min<decltype(pause)>(2 * pause, kLongestPause)) {
    fd_.reset(admintool::_posix_open(name_, O_WRONLY | O_CREAT | O_NONBLOCK, kDataFileMode));
    if (fd_) break;
    if (errno != ENXIO || !IsFifo(name_)) return FileFailure("create", name_);
    TRY(transaction_.CheckInterrupt());
    std::this_thread::sleep_for(pause);
  }

  a_posix_statbuf status{};
  if (admintool::_posix_fstat(fd_.get(), &status) != 0) return FileFailure("examine", name_);
  if (!S_ISREG(status.pst_mode)) return {};
  // The lock comes before the file is emptied, which is why the open does without O_TRUNC: a file
  // in use keeps its contents. As unfinished_file_ is still false here, the destructor does not
  // remove a refused file either.
  if (flock(fd_.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    return Fail(Code::kFileInUse, "The file '", name_, "' is in use.");
  }
  if (admintool::_posix_ftruncate(fd_.get(), 0) != 0) return FileFailure("empty", name_);
  unfinished_file_ = true;
  return {};
}

Status Channel::Await(short event) {
  for (;;) {
    TRY(transaction_.CheckInterrupt());
    pollfd watched{fd_.get(), event, 0};
    const int ready = poll(&watched, 1, kLongestPause.count());
    // A hangup or an error also counts as ready; the read or write that follows then reports it.
    if (ready > 0) return {};
    if (ready < 0 && !MustRetry()) return FileFailure("wait for", name_);
  }
}

// The wait comes first, since a FIFO whose writer is yet to come reads as if it had ended.
size_t Channel::Read(admintool::MutableByteView bytes) {
  size_t done = 0;
  while (done < bytes.size() && status_.ok() && (status_ = Await(POLLIN)).ok()) {
    const ssize_t count = read(fd_.get(), &bytes[done], bytes.size() - done);
    if (count == 0) break;
    if (count > 0) {
      done += count;
    } else if (!MustRetry()) {
      status_ = FileFailure("read", name_);
    }
  }
  return done;
}

size_t Channel::Write(admintool::ByteView bytes) {
  size_t done = 0;
  while (done < bytes.size() && status_.ok()) {
    const ssize_t count = write(fd_.get(), &bytes[done], bytes.size() - done);
    if (count >= 0) {
      done += count;
    } else {
      status_ = MustRetry() ? Await(POLLOUT) : FileFailure("write", name_);
    }
  }
  return done;
}

Status Channel::Finish() {
  // After an earlier failure unfinished_file_ stays set, so the destructor removes the partial
  // file.
  TRY(status_);
  if (!fd_.Close()) return FileFailure("close", name_);
  unfinished_file_ = false;
  return {};
}

}  // namespace dbserver
