/*
 * Wraps the application's back-end and lets through only the calls that a class here overrides.
 * The others end in the stub a_log_interface: LogScanStart, for one, answers true without the
 * application's back-end hearing of it. RowBackEnd holds the calls that both wrappers share, and
 * each of them adds its own.
 */
#include "log/scanner/partial_back_ends.h"

namespace admintool {
namespace {

// What it takes to get rows into stores and out again.
class RowBackEnd : public a_log_interface {
 public:
  // Keeps a reference and owns nothing, so the wrapped back-end must outlive this object.
  explicit RowBackEnd(a_log_interface& whole) : whole_(whole) {}

  bool LogInit(a_scan_log& sinfo, a_log_operation& operation, uint32_t verify_threshold,
               const UTCollation* collation) override {
    return whole_.LogInit(sinfo, operation, verify_threshold, collation);
  }
  void LogFini() override { whole_.LogFini(); }
  void LogSetOperationPos(a_redo_pos pos) override { whole_.LogSetOperationPos(pos); }
  // LogGetConnection is not among the calls passed on, so through a wrapper it gives the stub's
  // null.
  void LogSetConnection(a_connection_id conn_id, VStore* vstore, void* conn_info) override {
    whole_.LogSetConnection(conn_id, vstore, conn_info);
  }
  void LogInsert(bool user_selected, a_redo_pos pos) override {
    whole_.LogInsert(user_selected, pos);
  }
  void LogUpdate(bool move, a_filter_type filter, bool user_selected, a_redo_pos pos) override {
    whole_.LogUpdate(move, filter, user_selected, pos);
  }
  void LogDelete(bool user_selected, a_redo_pos pos) override {
    whole_.LogDelete(user_selected, pos);
  }
  void LogUndo(uint32_t count) override { whole_.LogUndo(count); }
  void LogAdjustUndo(uint32_t count) override { whole_.LogAdjustUndo(count); }
  // Left to the stub, this would be true, and the scanner would read values even when the wrapped
  // back-end has no use for them.
  bool LogWantsRowValues() override { return whole_.LogWantsRowValues(); }
  void LogRollback() override { whole_.LogRollback(); }
  // Follows commits as well as rollbacks, so `action` tells the back-end how a transaction ended
  // even where LogCommit is not passed on.
  void LogEndTransaction(a_transaction_end action, a_redo_pos endpos, bool keep_offset) override {
    whole_.LogEndTransaction(action, endpos, keep_offset);
  }

 protected:
  a_log_interface& whole() { return whole_; }

 private:
  a_log_interface& whole_;
};

class LogReciprocal : public RowBackEnd {
 public:
  using RowBackEnd::RowBackEnd;

  void LogBeginTransaction(bool conn) override { whole().LogBeginTransaction(conn); }
  void LogCommit(a_redo_pos pos) override { whole().LogCommit(pos); }
};

// Begin and commit stay with the stub here, while rollback and end still come through RowBackEnd.
class LogTableInterface : public RowBackEnd {
 public:
  using RowBackEnd::RowBackEnd;

  void LogStartup(a_start_info& start) override { whole().LogStartup(start); }
  void LogTriggerBegin() override { whole().LogTriggerBegin(); }
  void LogTriggerEnd() override { whole().LogTriggerEnd(); }
  bool LogInsideTrigger() override { return whole().LogInsideTrigger(); }
  void LogPassthroughUser(a_user_id userid) override { whole().LogPassthroughUser(userid); }
  void LogPassthroughSubscription(a_pub_id pub_id, const a_log_value& subscribe_by) override {
    whole().LogPassthroughSubscription(pub_id, subscribe_by);
  }
};

}  // namespace

std::unique_ptr<a_log_interface> MakePartialBackEnd(const a_scan_log& sinfo) {
  // The filters are tested first: a scan with both a table filter and generate_reciprocals gets
  // LogTableInterface. `log_interface` must be set whenever a wrapper is made.
  if (!sinfo.include_tables.empty() || !sinfo.include_publications.empty()) {
    return std::make_unique<LogTableInterface>(*sinfo.log_interface);
  }
  if (sinfo.generate_reciprocals) return std::make_unique<LogReciprocal>(*sinfo.log_interface);
  return nullptr;
}

}  // namespace admintool
