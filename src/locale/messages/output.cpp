#include "locale/messages/output.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "base/memory/allocate.h"
#include "base/thread/mutex.h"
#include "locale/messages/lang_string.h"

namespace admintool {
namespace {

thread_local uint32_t last_message_id = 0;
std::atomic<bool> allow_recursion = false;

// Its holder may take it again, which lets a callback send a message or fork. Holding it across a
// fork keeps the child from inheriting it from a thread that the child does not have.
class MessageLock {
 public:
  MessageLock();

  void lock() {
    if (depth_++ == 0) mutex_.lock();
  }
  void unlock() {
    if (--depth_ == 0) mutex_.unlock();
  }
  static bool held_by_this_thread() { return depth_ > 0; }

 private:
  static inline thread_local int depth_ = 0;
  Mutex mutex_;
};

// Grows until a text fits, and then keeps its size.
class TextBuffer {
 public:
  // Null when memory runs out.
  const char* Format(std::string_view format, MessageArgs args) {
    size_t length = 0;
    while (data_ || Grow(length)) {
      length = VFormatMiscStr({data_.get(), size_}, format, args);
      if (length < size_ - 1) return data_.get();
      data_.reset();  // a text that fills the buffer may have been cut
    }
    return nullptr;
  }

 private:
  static constexpr size_t kSmallestStep = 1024;

  bool Grow(size_t last_length) {
    size_ += std::max(last_length, kSmallestStep);
    data_.reset(static_cast<char*>(ut_alloc(size_)));
    if (!data_) size_ = 0;
    return data_ != nullptr;
  }

  HeapPtr<char> data_;
  size_t size_ = 0;
};

[[gnu::init_priority(1000)]] MessageLock message_lock;
TextBuffer shared_buffer;  // guarded by message_lock

MessageLock::MessageLock() {
  const auto release = [] { message_lock.unlock(); };
  pthread_atfork([] { message_lock.lock(); }, release, release);
}

short Deliver(MSG_CALLBACK callback, const char* format, MessageArgs args) {
  if (MessageLock::held_by_this_thread() && !allow_recursion) return 0;
  const std::lock_guard lock(message_lock);

  // Taking the buffer out leaves a nested message to allocate one of its own.
  TextBuffer buffer = std::exchange(shared_buffer, {});
  const char* text = buffer.Format(format, args);
  const short result = callback(text ? text : format);
  shared_buffer = std::move(buffer);
  return text ? result : 0;
}

}  // namespace

short DoMessage(MSG_CALLBACK callback, const char* format, MessageArgs args) {
  if (!callback) return 0;
  if (!format) return callback(nullptr);
  const short result = Deliver(callback, format, args);
  last_message_id = 0;
  return result;
}

short MessageArgList(MSG_CALLBACK callback, const char* format, MessageArgs args) {
  last_message_id = 0;
  return DoMessage(callback, format, args);
}

short VMessageByID(MSG_CALLBACK callback, uint32_t id, MessageArgs args) {
  char text[kMessageBufferSize];
  OSLangString.VFormatMiscLangStr(id, text, args);
  last_message_id = id;
  return Message(callback, "%1", text);
}

short VMessageByID(const UTLangStringBase& strings, MSG_CALLBACK callback, uint32_t id,
                   MessageArgs args) {
  char format[kMessageBufferSize];
  if (strings.GetString(id, format) == 0) return DoMessage(callback, nullptr, {});
  last_message_id = id;
  return DoMessage(callback, format, args);
}

uint32_t GetLastMessageId() { return last_message_id; }

void SetLastMessageId(uint32_t id) { last_message_id = id; }

void SetAllowRecursiveMessages(bool allow) { allow_recursion = allow; }

void FreeMessageMem() {
  const std::lock_guard lock(message_lock);
  shared_buffer = {};
}

}  // namespace admintool
