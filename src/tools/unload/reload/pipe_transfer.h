#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "base/thread/thread.h"
#include "tools/unload/source/table_statements.h"

namespace admintool::unload {

// Moves tables from server to server. A thread has the source UNLOAD a table into a pipe while the
// caller has the target LOAD it from there. Whichever side fails keeps cancelling the other until
// that has returned, so neither is left waiting at the pipe. Failures are reported.
class PipeTransfer {
 public:
  explicit PipeTransfer(an_unload_info& ui) : ui_(ui) {}
  ~PipeTransfer();

  bool Start();
  bool Move(const Table& table);

 private:
  class Pipe;

  struct a_thrdinfo {
    std::string unload;  // the statement
    const Pipe* pipe;
  };

  void LoadTblThread();
  static void ReleasePartner(a_cursor_state& cs, const std::atomic<bool>& done, const Pipe& pipe);

  an_unload_info& ui_;
  TaskLibraryUse task_library_;

  // The next table, or none to end the thread. It is set while the thread waits for EStmtReady.
  std::optional<a_thrdinfo> TableInfo;
  std::atomic<bool> load_done = false;
  std::atomic<bool> unload_done = false;
  Semaphore EStmtReady;
  Semaphore EStmtExecuted;
  Thread thread_;
};

}  // namespace admintool::unload
