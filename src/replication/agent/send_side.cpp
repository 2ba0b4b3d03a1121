// Until the send side is part of this library, an agent asked to send says so and does not start.
#include "replication/agent/send_side.h"

#include "locale/messages/output.h"
#include "messages/replication.h"

namespace admintool {

std::unique_ptr<SendSide> DBPutInit(const SendSideSetup& setup) {
  MessageByID(setup.error_rtn, msg::kReplCannotSend);
  return nullptr;
}

}  // namespace admintool
