#pragma once

#include <atomic>
#include <cstdint>

#include "base/types.h"

namespace admintool {

// Tells a pass that failed for its message link, which is worth a pause and another try, from one
// that failed for any other reason. Apply workers may report failures; all else is the loop's.
class MsgFail {
 public:
  enum class Phase { kReceive = 1, kSend = 2 };

  explicit MsgFail(MSG_CALLBACK msgrtn) : _msgrtn(msgrtn) {}

  // The most patient link decides.
  void SetRetries(uint32_t retries);
  void SetDelay(uint32_t seconds);
  // Whether a failed pass may be tried again.
  bool HasRetries() const { return _max_retries != 0; }

  void DBGetRan() { get_.ran = true; }
  void DBPutRan() { put_.ran = true; }
  void SetMSGLinkFail(Phase phase);
  // A side has failed; that counts only if a link has.
  void DBGetFailed();
  void DBPutFailed();

  // At the end of a pass that went well or not: whether the agent goes on. It sleeps before a
  // retry, and takes that time off the two waits. Retries are counted over the whole run.
  bool PauseCheck(bool okay, int64_t& secs_to_next_dbput, int64_t& secs_to_next_dbget);
  void Reset();

 private:
  struct Side {
    bool FailedNow() const { return ran && failure; }
    bool FailedBefore() const { return ran && failure_last; }
    void EndPass();

    bool ran = false;
    std::atomic<bool> failure = false;
    bool failure_last = false;
  };

  uint32_t _max_retries = 0;
  uint32_t _pause_after_fail = 0;
  uint32_t _num_retries = 0;
  Side put_;
  Side get_;
  std::atomic<bool> _msglink_failure = false;
  MSG_CALLBACK _msgrtn;
};

}  // namespace admintool
