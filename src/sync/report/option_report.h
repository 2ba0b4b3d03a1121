// Where the option checks send what they find. A message has a text of the language resource and
// the number under which the client records it.
#pragma once

#include <cstdint>

#include "base/types.h"
#include "locale/messages/argument.h"

namespace admintool::sync {

struct SyncMessage {
  uint32_t text;    // the text of the language resource
  uint16_t number;  // what the client's records and listeners see
};

enum class Severity { kInfo, kWarning, kError };

class OptionReport {
 public:
  virtual ~OptionReport() = default;
  virtual void Issue(Severity severity, SyncMessage message, MessageArgs args) = 0;

  template <typename... Args>
  void Error(SyncMessage message, const Args&... args) {
    Issue(Severity::kError, message, PackArgs(args...));
  }
  template <typename... Args>
  void Warning(SyncMessage message, const Args&... args) {
    Issue(Severity::kWarning, message, PackArgs(args...));
  }
  template <typename... Args>
  void Info(SyncMessage message, const Args&... args) {
    Issue(Severity::kInfo, message, PackArgs(args...));
  }
};

// Sends each message to the host callback of its severity; a null callback receives nothing.
class CallbackReport final : public OptionReport {
 public:
  CallbackReport(MSG_CALLBACK errorrtn, MSG_CALLBACK warningrtn, MSG_CALLBACK msgrtn)
      : errorrtn_(errorrtn), warningrtn_(warningrtn), msgrtn_(msgrtn) {}
  void Issue(Severity severity, SyncMessage message, MessageArgs args) override;

 private:
  MSG_CALLBACK errorrtn_;
  MSG_CALLBACK warningrtn_;
  MSG_CALLBACK msgrtn_;
};

}  // namespace admintool::sync
