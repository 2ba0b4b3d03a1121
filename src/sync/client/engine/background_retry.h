// How a run retries the synchronizations whose background connection the local database server
// rolled back (it blocked other connections): each such synchronization ends with 19 and, while
// `background_retry` is nonzero, runs again; once the consecutive rollbacks reach a positive
// `background_retry`, the next one runs without background mode. Any other end of a
// synchronization starts the count over.
#pragma once

#include <cstdint>

#include "sync/local/options/run_options.h"

namespace admintool::sync {

class BackgroundRetry {
 public:
  // Whether the synchronization about to run with `cmd` connects in background mode.
  bool UseBackground(const DbsyncSyncCmd& cmd) const {
    return cmd.background_sync &&
           (cmd.background_retry < 1 || static_cast<int64_t>(rollbacks_) < cmd.background_retry);
  }
  // Counts a rollback; whether the synchronization is to run again.
  bool RolledBack(const DbsyncSyncCmd* cmd) {
    ++rollbacks_;
    return cmd != nullptr && cmd->background_retry != 0;
  }
  void Ended() { rollbacks_ = 0; }

 private:
  uint32_t rollbacks_ = 0;  // consecutive
};

}  // namespace admintool::sync
