#pragma once

#include <string>
#include <utility>

namespace admintool {

// Tells whether a program or library file could be loaded into a 32-bit or a 64-bit process.
class UTFileBitnessInfo {
 public:
  explicit UTFileBitnessInfo(std::string path) : _path(std::move(path)) {}

  // 32 or 64 for an ELF object; 0 for any other file and for one that cannot be read.
  int getBitness() const;

 private:
  std::string _path;
};

}  // namespace admintool
