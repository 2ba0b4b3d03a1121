// Locks for use with std::lock_guard and its kin. They work in static constructors. In a
// single-threaded program (see this folder's CMakeLists.txt) they do nothing.
#pragma once

#include <taskrt.h>

namespace admintool {

// Not recursive. A child process may release one that the forking thread held.
class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock();
  void unlock();

 private:
  a_ut_safe_pthread_mutex_t mutex_{};
};

// Its holder may take it again; it is free once every take has been given back.
class RecursiveMutex {
 public:
  RecursiveMutex();
  ~RecursiveMutex();
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void lock();
  void unlock();

 private:
  a_mutex mutex_{};
};

}  // namespace admintool
