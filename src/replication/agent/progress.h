// The agent's progress display over the caller's title, message and indicator callbacks. Both the
// caller's thread and the loop thread report, so every call takes a lock.
#pragma once

#include <admintool/progress.h>
#include <admintool/replicate.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "base/thread/mutex.h"
#include "replication/receive/receive_state.h"

namespace admintool {

class AgentProgress {
 public:
  AgentProgress(const a_remote_sql& record, const std::atomic<bool>& shutdown_pressed);

  void SetDatabaseName(std::string name);

  // While a shutdown is asked for every status but UPDATE_GUI_CHECK_SHUTDOWN does nothing and
  // gives 1; that one gives 0 then, else 1.
  a_bool Update(a_gui_status status, uint64_t begin_or_where, uint64_t end, const char* text);

  // The procedure that the receive and send sides are handed.
  ProgressProc Procedure() {
    return [this](a_gui_status status, uint64_t begin_or_where, uint64_t end, const char* text) {
      return Update(status, begin_or_where, end, text) != 0;
    };
  }
  void Title(uint32_t message);
  void Text(uint32_t message);

 private:
  Mutex mutex_;
  uint64_t begin_ = 0;
  double scale_ = 100;
  uint32_t shown_ = 0;
  const std::atomic<bool>& shutdown_pressed_;
  std::string db_or_pub_name_;
  std::string default_window_title_;
  MSG_CALLBACK progress_msg_rtn_;
  SET_PROGRESS_CALLBACK progress_index_rtn_;
  SET_WINDOW_TITLE_CALLBACK set_window_title_rtn_;
};

}  // namespace admintool
