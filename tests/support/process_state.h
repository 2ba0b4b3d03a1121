// Changes the user or the working directory of the test program for the life of an object.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace admintool::test {

// Makes permission bits bind even when the tests run as root, by becoming "nobody". `directory` is
// opened up first, so that the test can go on working in it.
class Unprivileged {
 public:
  explicit Unprivileged(const std::string& directory) {
    constexpr uid_t kNobody = 65534;
    std::filesystem::permissions(directory, std::filesystem::perms::all);
    if (was_root_ && ::setresuid(kNobody, kNobody, 0) != 0) {
      throw std::runtime_error("cannot give up root");
    }
  }
  ~Unprivileged() {
    if (was_root_ && ::setresuid(0, 0, 0) != 0) std::abort();
  }
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;

 private:
  bool was_root_ = ::geteuid() == 0;
};

class ScopedDirectory {
 public:
  explicit ScopedDirectory(const std::string& directory) {
    std::filesystem::current_path(directory);
  }
  ~ScopedDirectory() { std::filesystem::current_path(previous_); }
  ScopedDirectory(const ScopedDirectory&) = delete;
  ScopedDirectory& operator=(const ScopedDirectory&) = delete;

 private:
  std::filesystem::path previous_ = std::filesystem::current_path();
};

}  // namespace admintool::test
