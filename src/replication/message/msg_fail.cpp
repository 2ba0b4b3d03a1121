#include "replication/message/msg_fail.h"

#include <algorithm>
#include <utility>

#include "base/os/threads.h"
#include "locale/messages/output.h"
#include "messages/replication.h"

namespace admintool {

void MsgFail::SetRetries(uint32_t retries) { _max_retries = std::max(_max_retries, retries); }
void MsgFail::SetDelay(uint32_t seconds) {
  _pause_after_fail = std::max(_pause_after_fail, seconds);
}

void MsgFail::SetMSGLinkFail(Phase phase) {
  _msglink_failure = true;
  (phase == Phase::kSend ? put_ : get_).failure = true;
}

void MsgFail::DBGetFailed() {
  if (_msglink_failure) get_.failure = true;
}

void MsgFail::DBPutFailed() {
  if (_msglink_failure) put_.failure = true;
}

bool MsgFail::PauseCheck(bool okay, int64_t& secs_to_next_dbput, int64_t& secs_to_next_dbget) {
  if (_max_retries == 0) return okay;
  bool go_on = okay && !_msglink_failure;
  const bool link_failed = get_.FailedNow() || put_.FailedNow();
  if (!go_on && link_failed && _num_retries < _max_retries) {
    MessageByID(_msgrtn, msg::kReplPausingAfterLinkFailure, _pause_after_fail);
    for (uint32_t second = 0; second < _pause_after_fail; ++second) delay(1000);
    ++_num_retries;
    for (int64_t* wait : {&secs_to_next_dbput, &secs_to_next_dbget}) {
      if (*wait > 0) *wait = std::max<int64_t>(*wait - _pause_after_fail, 0);
    }
    go_on = true;
  }
  if (!go_on && !link_failed && (get_.FailedBefore() || put_.FailedBefore())) Reset();
  get_.EndPass();
  put_.EndPass();
  _msglink_failure = false;
  return go_on;
}

void MsgFail::Side::EndPass() {
  if (std::exchange(ran, false)) failure_last = failure.exchange(false);
}

void MsgFail::Reset() {
  _num_retries = 0;
  _msglink_failure = false;
  for (Side* side : {&put_, &get_}) side->ran = side->failure_last = side->failure = false;
}

}  // namespace admintool
