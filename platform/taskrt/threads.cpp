#include <taskrt.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <new>

struct an_os_thread {
  std::mutex mutex;
  std::condition_variable woken;
  // The pending wake-ups: those in the list, then `plain_wakeups` with a null value. The latter are
  // only counted, so that a thread can be woken when memory has run out.
  std::list<void*> wakeups;
  size_t plain_wakeups = 0;

  // Set only for the threads that this library starts.
  pthread_t id{};
  void (*routine)(void*) = nullptr;
  void* argument = nullptr;
  char name[16] = {};  // the kernel's limit
  bool joinable = false;
};

namespace {

// Callers ask for a few kilobytes and then compress and encrypt on that stack. Thread-local data is
// carved out of it too, and pages that are never touched cost nothing.
constexpr size_t kSmallestStack = size_t{4} << 20;

thread_local an_os_thread* current_thread = nullptr;

void* RunThread(void* record) {
  auto* self = current_thread = static_cast<an_os_thread*>(record);
  pthread_setname_np(pthread_self(), self->name);
  self->routine(self->argument);
  current_thread = nullptr;
  if (!self->joinable) delete self;
  return nullptr;
}

bool StartThread(an_os_thread& thread, size_t stack_size) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  // A detached thread may be gone, with its record, before pthread_create stores the id.
  pthread_t detached_id;
  const bool started =
      pthread_attr_setstacksize(&attributes, std::max(stack_size, kSmallestStack)) == 0 &&
      pthread_attr_setdetachstate(
          &attributes, thread.joinable ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED) == 0 &&
      pthread_create(thread.joinable ? &thread.id : &detached_id, &attributes, RunThread,
                     &thread) == 0;
  pthread_attr_destroy(&attributes);
  return started;
}

}  // namespace

// POSIX threads need no setting up, and each thread's record comes and goes with the thread.
void OS_Init() {}
void OS_Fini() {}

p_os_thread OS_Me() {
  if (current_thread == nullptr) {
    // Never destroyed, so that static destructors can still lock; with no value pending the
    // record owns nothing.
    alignas(an_os_thread) thread_local unsigned char storage[sizeof(an_os_thread)];
    current_thread = new (storage) an_os_thread;
  }
  return current_thread;
}

p_os_thread OS_Begin_Thread_Attachable(void (*routine)(void*), int /*reserved*/, size_t stack_size,
                                       void* argument, const char* name, int joinable) {
  std::unique_ptr<an_os_thread> thread(new (std::nothrow) an_os_thread);
  if (!thread || routine == nullptr) return nullptr;
  thread->routine = routine;
  thread->argument = argument;
  thread->joinable = joinable != 0;
  std::snprintf(thread->name, sizeof thread->name, "%s", name != nullptr ? name : "");
  return StartThread(*thread, stack_size) ? thread.release() : nullptr;
}

void OS_WaitOnThreadTermination(p_os_thread thread) {
  if (thread == nullptr) return;
  pthread_join(thread->id, nullptr);
  delete thread;
}

void* OS_Wait() {
  an_os_thread& self = *OS_Me();
  std::unique_lock lock(self.mutex);
  self.woken.wait(lock, [&] { return !self.wakeups.empty() || self.plain_wakeups > 0; });
  if (self.wakeups.empty()) {
    --self.plain_wakeups;
    return nullptr;
  }
  void* value = self.wakeups.front();
  self.wakeups.pop_front();
  return value;
}

void OS_Wakeup(p_os_thread thread, void* value) {
  // Notified under the lock: once woken, the thread may end and take its record along.
  const std::lock_guard lock(thread->mutex);
  if (value == nullptr) {
    ++thread->plain_wakeups;
  } else {
    for (; thread->plain_wakeups > 0; --thread->plain_wakeups) thread->wakeups.push_back(nullptr);
    thread->wakeups.push_back(value);
  }
  thread->woken.notify_one();
}
