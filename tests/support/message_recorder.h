#pragma once

#include <string>
#include <vector>

#include <admintool/types.h>

namespace admintool::test {

// Collects what a message callback receives, from any thread. A callback is a bare function, so
// only a handful of recorders can exist at one time.
class MessageRecorder {
 public:
  // `answer` is what the callback returns: non-zero says yes to every question.
  explicit MessageRecorder(short answer = 0);
  ~MessageRecorder();
  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

  MSG_CALLBACK callback() const;

  // The texts so far. A null text, which ends a progress display, appears as "(null)".
  std::vector<std::string> messages() const;
  // The same, each followed by a line feed.
  std::string text() const;
  void Clear();

 private:
  size_t slot_ = 0;
};

}  // namespace admintool::test
