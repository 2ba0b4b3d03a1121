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

thread_local uint32_t lastMsgId = 0;
std::atomic<bool> allowMsgRecursion = false;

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

// Built before ordinary globals, whose constructors may have something to report.
[[gnu::init_priority(1000)]] MessageLock MessageCriticalSect;
[[gnu::init_priority(1000)]] TextBuffer ErrBuffer;  // guarded by MessageCriticalSect

MessageLock::MessageLock() {
  const auto release = [] { MessageCriticalSect.unlock(); };
  pthread_atfork([] { MessageCriticalSect.lock(); }, release, release);
}

short Deliver(MSG_CALLBACK callback, const char* format, MessageArgs args) {
  if (MessageLock::held_by_this_thread() && !allowMsgRecursion) return 0;
  const std::lock_guard lock(MessageCriticalSect);

  // Taking the buffer out leaves a nested message to allocate one of its own.
  TextBuffer buffer = std::exchange(ErrBuffer, {});
  const char* text = buffer.Format(format, args);
  const short result = callback(text ? text : format);
  ErrBuffer = std::move(buffer);
  return text ? result : 0;
}

}  // namespace

short DoMessage(MSG_CALLBACK callback, const char* format, MessageArgs args) {
  if (!callback) return 0;
  if (!format) return callback(nullptr);
  const short result = Deliver(callback, format, args);
  lastMsgId = 0;
  return result;
}

short MessageArgList(MSG_CALLBACK callback, const char* format, MessageArgs args) {
  lastMsgId = 0;
  return DoMessage(callback, format, args);
}

short VMessageByID(MSG_CALLBACK callback, uint32_t id, MessageArgs args) {
  char text[kMessageBufferSize];
  OSLangString.VFormatMiscLangStr(id, text, args);
  lastMsgId = id;
  return Message(callback, "%1", text);
}

short VMessageByID(const UTLangStringBase& strings, MSG_CALLBACK callback, uint32_t id,
                   MessageArgs args) {
  char format[kMessageBufferSize];
  if (strings.GetString(id, format) == 0) return DoMessage(callback, nullptr, {});
  lastMsgId = id;
  return DoMessage(callback, format, args);
}

uint32_t GetLastMessageId() { return lastMsgId; }

void SetLastMessageId(uint32_t id) { lastMsgId = id; }

void SetAllowRecursiveMessages(bool allow) { allowMsgRecursion = allow; }

void FreeMessageMem() {
  const std::lock_guard lock(MessageCriticalSect);
  ErrBuffer = {};
}

}  // namespace admintool
