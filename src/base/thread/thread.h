// Owners for the task library's threads and semaphores. Not for single-threaded programs.
#pragma once

#include <cstddef>
#include <functional>

#include <taskrt.h>

namespace admintool {

// Keeps the task library started while it lives.
class TaskLibraryUse {
 public:
  TaskLibraryUse() { OS_Init(); }
  ~TaskLibraryUse() { OS_Fini(); }
  TaskLibraryUse(const TaskLibraryUse&) = delete;
  TaskLibraryUse& operator=(const TaskLibraryUse&) = delete;
};

// A thread that is waited for, at the latest when this object is destroyed.
class Thread {
 public:
  Thread() = default;
  ~Thread() { Join(); }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Runs `body`, which must let no exception escape. False when the thread cannot be started or
  // an earlier one has not been joined.
  [[nodiscard]] bool Start(const char* name, size_t stack_size, std::function<void()> body);

  // Waits for the thread's end; does nothing when none was started.
  void Join();

  bool started() const { return handle_ != nullptr; }
  p_os_thread handle() const { return handle_; }

 private:
  std::function<void()> body_;
  p_os_thread handle_ = nullptr;
};

class Semaphore {
 public:
  explicit Semaphore(unsigned count = 0) { ut_pthread_open_semaphore(&semaphore_, count); }
  ~Semaphore() { ut_pthread_close_semaphore(&semaphore_); }
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  void Signal() { ut_pthread_signal_semaphore(&semaphore_); }
  void Wait() { ut_pthread_waiton_semaphore(&semaphore_); }

 private:
  a_ut_pthread_semaphore semaphore_;
};

}  // namespace admintool
