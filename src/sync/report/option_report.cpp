#include "sync/report/option_report.h"

#include "locale/messages/output.h"

namespace admintool::sync {

void CallbackReport::Issue(Severity severity, SyncMessage message, MessageArgs args) {
  MSG_CALLBACK callback = severity == Severity::kError     ? errorrtn_
                          : severity == Severity::kWarning ? warningrtn_
                                                           : msgrtn_;
  VMessageByID(callback, message.text, args);
}

}  // namespace admintool::sync
