#include "base/thread/thread.h"

#include <utility>

namespace admintool {

bool Thread::Start(const char* name, size_t stack_size, std::function<void()> body) {
  if (started()) return false;
  body_ = std::move(body);
  const auto run = [](void* self) { static_cast<Thread*>(self)->body_(); };
  handle_ = OS_Begin_Thread_Attachable(run, 0, stack_size, this, name, /*joinable=*/1);
  return started();
}

void Thread::Join() {
  if (started()) OS_WaitOnThreadTermination(std::exchange(handle_, nullptr));
}

}  // namespace admintool
