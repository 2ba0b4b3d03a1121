// The memory in which SQLite's connections keep the index of the side file, and its locks. One
// process has the database, so this is ordinary memory; after a crash SQLite builds it anew.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace dbserver {

class SharedIndex {
 public:
  static constexpr unsigned kLockCount = 8;

  // The locks that one connection has, a bit for each.
  struct Holder {
    unsigned shared = 0;
    unsigned exclusive = 0;
  };

  // Null if the region does not exist and may not be added.
  void* Region(size_t number, size_t size, bool add);

  // How many frames of the side file SQLite holds to be valid. No connection may be writing.
  uint32_t ValidFrames();

  // `locks` has a bit for each. Gives up at once if another connection is in the way.
  bool Lock(Holder& holder, unsigned locks, bool exclusive);
  void Unlock(Holder& holder, unsigned locks);

  // Orders this thread's accesses to the memory with those of the others.
  void Barrier() { const std::lock_guard lock(mutex_); }

 private:
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> regions_;
  std::array<unsigned, kLockCount> sharers_{};
  unsigned exclusive_ = 0;
};

}  // namespace dbserver
