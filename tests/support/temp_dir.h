// Temporary directories, whole files and environment variables for tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace admintool::test {

// A fresh directory, removed with its contents. Its path is short, because several settings of the
// library cut long ones.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + '/' + std::string(name); }

 private:
  std::string path_;
};

// Both throw when they fail. WriteFile makes missing directories.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view contents);

// Sets an environment variable, or with std::nullopt removes it, for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv() { Set(previous_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const std::optional<std::string>& value) const;

  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace admintool::test
