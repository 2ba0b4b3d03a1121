// The back-end that turns log operations into commands of the log transfer language. Commands
// collect in each connection's store, and are delivered one by one when the transaction commits.
// docs/log-transfer.md describes them.
#pragma once

#include <admintool/log_transfer.h>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/function_ref.h"
#include "log/scanner/log_interface.h"
#include "log/transfer/command_prefix.h"
#include "log/transfer/command_text.h"

namespace admintool::ltl {

class LogLTL final : public a_log_interface {
 public:
  // False fails the scan.
  using CommandCallback = std::function<bool(a_ltl_info& command, a_redo_pos commit_pos)>;

  explicit LogLTL(CommandCallback callback) : ltl_callback_(std::move(callback)) {}

  // For the next move: what is stored up to and including this command is dropped when the
  // command is written again, so that delivery goes on with the one behind it: after a row, with
  // the chunks of its long values; after a chunk, with the next chunk.
  void ResumeBehind(const a_qid& confirmed) { confirmed_ = confirmed; }

  // Ends that request. False when the move did not come to the command.
  bool EndResuming() { return !std::exchange(confirmed_, std::nullopt); }

  bool LogInit(a_scan_log& sinfo, a_log_operation& operation, uint32_t verify_threshold,
               const UTCollation* collation) override;
  void LogFini() override;
  void LogStartup(a_start_info& start) override { start.message_rtn = message_rtn_; }
  void LogSetMoveTo(bool on) override { in_moveto_mode_ = on; }
  void LogSetOperationPos(a_redo_pos pos) override { current_pos_ = pos; }

  void* LogGetConnection() override { return connection_; }
  void LogSetConnection(a_connection_id conn_id, VStore* vstore, void* conn_info) override;
  void LogRelease(bool user_selected, a_redo_pos release_pos) override;

  void LogBeginTransaction(bool conn) override;
  void LogCommit(a_redo_pos pos) override;
  void LogEndTransaction(a_transaction_end action, a_redo_pos endpos, bool keep_offset) override;

  void LogInsert(bool user_selected, a_redo_pos pos) override;
  void LogUpdate(bool move, a_filter_type filter, bool user_selected, a_redo_pos pos) override;
  void LogDelete(bool user_selected, a_redo_pos pos) override;
  void LogUndo(uint32_t count) override;
  void LogAdjustUndo(uint32_t count) override;

  void LogReplicateCallBegin(const a_log_proc& pd, bool user_selected, a_redo_pos pos) override;
  void LogReplicateCallEnd() override;

 private:
  enum TransactionStatus {
    LTM_NO_BEGIN,
    LTM_LAST_WAS_BEGIN,
    LTM_IN_REPLICATED_TRANSACTION,
    LTM_EMPTY_TRAN_COMPLETE,
    LTM_TRAN_COMPLETE,
  };

  // What becomes of a replicated procedure depends on the first replicated thing that it does.
  enum ProcStatus {
    LTM_NOT_IN_REP_PROC,
    LTM_IN_REP_PROC_INITIAL,  // nothing yet: if it stays so, the call is sent at its end
    LTM_IN_REP_PROC_SEND,    // an insert, a delete or a call: its work is sent, and the call is not
    LTM_IN_REP_PROC_IGNORE,  // an update: the call went with that, and the rest is left out
    LTM_IN_REPFUNC_MODE,  // a replicated function: the call was sent at once, and nothing else is
  };

  struct Call {
    ProcStatus status;
    std::string held_text = {};
  };

  struct Connection {
    VStore* store = nullptr;
    TransactionStatus transaction_status = LTM_NO_BEGIN;
    std::vector<Call> status_list = {{LTM_NOT_IN_REP_PROC}};  // the innermost is last
  };

  Connection& Current() const;
  bool InSentCall() const;
  void WriteEntry(a_op_type type, a_qid qid, FunctionRef<void()> fill);
  void ltm_begin_transaction();
  void RequireBegin();
  void Command(FunctionRef<void()> fill, a_qid qid = {});
  bool StartRow(bool user_selected);
  void DropHeldCall();
  void SendLongValues();
  void process_blob_raw_data(const a_column_value& value, const a_output_data& piece);
  void DropIfConfirmed(const a_qid& written);
  void SendMarker(bool user_selected);
  void ltm_send_apc(std::string_view call);
  int LTMDumpCallback(const a_output_data& data);

  CommandCallback ltl_callback_;
  MSG_CALLBACK error_rtn_ = nullptr;
  MSG_CALLBACK message_rtn_ = nullptr;
  uint16_t db_gen_ = 0;
  std::string apc_userid_;
  std::string apc_password_;
  const a_log_operation* operation_ = nullptr;
  a_log_bytes text_{{.log_nchar_as_binary = true}};
  std::optional<CommandPrefix> prefix_;
  std::optional<CommandText> commands_;

  a_redo_pos current_pos_ = 0;
  bool in_moveto_mode_ = false;
  std::optional<a_qid> confirmed_;
  a_connection_id conn_id_ = 0;
  Connection* connection_ = nullptr;
  std::unordered_map<a_connection_id, Connection> connections_;
  std::string ltl_command_buffer_;
};

}  // namespace admintool::ltl
