// The back-end that turns log operations into SQL text. It appends typed entries to each
// connection's store (statements, comments, and markers that name subscribers and positions) and
// replays them to the scan's output function when the transaction ends. The start and end of the
// scan, statistics and checkpoints go to the output function at once.
//
// docs/log-translation.md lists the entries.
#pragma once

#include <memory>

#include "log/scanner/log_interface.h"

namespace admintool {

class LogSQL final : public a_log_interface {
 public:
  LogSQL();
  ~LogSQL() override;

  // The scan, in scan_operations.cpp.
  bool LogInit(a_scan_log& sinfo, a_log_operation& operation, uint32_t verify_threshold,
               const UTCollation* collation) override;
  void LogFini() override;
  bool LogScanStart(a_redo_pos log_start) override;
  bool LogScanStop(a_redo_pos commit_pos, bool flush, bool unfinished_checkpoint) override;
  void LogStartup(a_start_info& start) override;
  void LogStatistic(uint16_t stat, uint16_t dbversn) override;
  void LogSetMoveTo(bool on) override;
  void LogSetOperationPos(a_redo_pos pos) override;
  void LogCheckpoint(std::string_view datestr, a_date checkpoint_time, a_redo_pos pos, bool lazy,
                     bool lazy_finish) override;
  void LogSetConnection(a_connection_id conn_id, VStore* vstore, void* conn_info) override;
  void LogRelease(bool user_selected, a_redo_pos release_pos) override;
  void LogEndTransaction(a_transaction_end action, a_redo_pos endpos, bool keep_offset) override;

  // What goes into the stores, in store_operations.cpp.
  void LogConnect(std::string_view time, const a_log_value& user) override;
  void LogBeginTransaction(bool conn) override;
  void LogContTransaction(const a_log_value& userid, a_redo_pos pos) override;
  void LogCommit(a_redo_pos pos) override;
  void LogRollback() override;

  void LogInsert(bool user_selected, a_redo_pos pos) override;
  void LogUpdate(bool move, a_filter_type filter, bool user_selected, a_redo_pos pos) override;
  void LogDelete(bool user_selected, a_redo_pos pos) override;
  void LogUndo(uint32_t count) override;
  void LogAdjustUndo(uint32_t count) override;

  void LogTriggerBegin() override;
  void LogTriggerEnd() override;
  bool LogInsideTrigger() override;
  void LogResolveBegin() override;
  void LogResolveEnd() override;
  void LogReplicateCallBegin(const a_log_proc& pd, bool user_selected, a_redo_pos pos) override;
  void LogReplicateCallEnd() override;
  void LogBeginLoadTable(const a_log_value& txt) override;
  void LogEndLoadTable() override;

  void LogText(bool local, bool remote, bool hidden, const a_log_value& userid,
               const a_log_value& txt) override;
  void LogTextNoCommit(const a_log_value& txt) override;
  void LogInstallClass(const a_log_value& jar, const a_log_value& byte_code,
                       const a_log_value& userid, bool update) override;
  void LogAudit(std::string_view text, bool in_connection) override;
  void LogGenericOp(const a_generic_op_info& info) override;

  void LogFilterUser(a_user_id userid) override;
  void LogSubscriptionUser(a_user_id userid) override;
  void LogSubscription(a_pub_id pub_id, bool insert, bool del,
                       const a_log_value& subscribe_by) override;
  void LogPassthroughUser(a_user_id userid) override;
  void LogPassthroughSubscription(a_pub_id pub_id, const a_log_value& subscribe_by) override;
  void LogReceived(a_redo_pos pos) override;
  void LogRemote(a_user_id userid, a_co_type type, a_redo_pos offset_pos,
                 a_redo_pos confirm_pos) override;
  void LogSync(a_pub_id pub_id, bool enable) override;

 private:
  struct State;
  std::unique_ptr<State> state_;  // from LogInit to LogFini
};

// The ids of OP_SQL entries, which say where a statement is to be run.
enum SqlTextClass : uint32_t {
  kSqlLocalOnly = 0,
  kSqlHidden = 1,  // not for scripts
  kSqlRemoteOnly = 2,
  kSqlEverywhere = 3,
};

}  // namespace admintool
