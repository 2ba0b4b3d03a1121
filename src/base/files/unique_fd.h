#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "base/files/posix_io.h"

namespace admintool {

// Puts errno back when it goes out of scope, so that clean-up does not hide the first failure.
class ErrnoKeeper {
 public:
  ErrnoKeeper() = default;
  ErrnoKeeper(const ErrnoKeeper&) = delete;
  ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;
  ~ErrnoKeeper() { errno = saved_; }

 private:
  int saved_ = errno;
};

// Owns a file descriptor:
//
//   UniqueFd file(_posix_open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600));
//   if (!file || !file.WriteAll(text) || !file.Close()) return Failed(errno);
//
// The destructor closes silently and leaves errno alone. After writing, call Close and check it:
// some file systems report a full disk only then.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~UniqueFd() { reset(); }

  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }

  // Hands the descriptor over to the caller.
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }

  // Closes the descriptor silently and takes `fd` in its place.
  void reset(int fd = -1) {
    const int old = std::exchange(fd_, fd);
    if (old < 0) return;
    const ErrnoKeeper keeper;
    _posix_close(old);
  }

  // True also when nothing is open.
  [[nodiscard]] bool Close() { return fd_ < 0 || _posix_close(release()) == 0; }

  // False on an error and when the file ends first.
  [[nodiscard]] bool ReadExactly(void* buffer, std::size_t count) const {
    return _posix_read(fd_, buffer, count) == static_cast<std::int64_t>(count);
  }

  [[nodiscard]] bool WriteAll(const void* data, std::size_t count) const {
    return _posix_write(fd_, data, count) == static_cast<std::int64_t>(count);
  }
  [[nodiscard]] bool WriteAll(std::string_view text) const {
    return WriteAll(text.data(), text.size());
  }
  [[nodiscard]] bool WriteAll(std::span<const std::uint8_t> bytes) const {
    return WriteAll(bytes.data(), bytes.size());
  }

 private:
  int fd_ = -1;
};

}  // namespace admintool
