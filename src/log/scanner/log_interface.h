// The back-end of a log scan: what turns the log's operations into entries of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "locale/datetime/date.h"
#include "log/scanner/operation.h"
#include "log/source/scan_codes.h"
#include "log/source/scan_log.h"

namespace admintool {

class UTCollation;
class VStore;

enum a_transaction_end : uint8_t {
  LOG_DISCARD_TRANSACTION = 0,
  LOG_STORE_TRANSACTION = 1,  // the scanner never asks for this
  LOG_STORE_AND_OUTPUT_TRANSACTION = 2,
};

enum a_filter_type : uint8_t { OP_FILTERED = 0, OP_UNFILTERED = 1 };

struct a_start_info {
  MSG_CALLBACK message_rtn = nullptr;  // for the messages of the stores
};

struct a_generic_op_info {
  a_generic_op op = GOP_LAST;
  // Of a registration stamp: application name, information and connection label, and the status.
  // Of GOP_QD_SYNC: the call's three texts, and the publication.
  std::string_view texts[3];
  uint32_t number = 0;
};

struct an_sv_change {
  uint32_t sync_id = 0;
  std::optional<std::string> old_ver;
  std::optional<std::string> new_ver;
};
using an_sv_change_list = std::vector<an_sv_change>;
using a_sv_table_list = std::vector<a_table_id>;

// This class itself is the stub back-end, whose operations do nothing and which cannot start a
// scan.
//
// A scan calls LogInit and LogScanStart first and LogScanStop and LogFini last; the object can then
// serve another scan. Every call is made inside an exit frame, so a back-end that cannot go on
// leaves with `_log_suicide`. Arguments last only for the call.
class a_log_interface {
 public:
  a_log_interface() = default;
  a_log_interface(const a_log_interface&) = delete;
  a_log_interface& operator=(const a_log_interface&) = delete;
  virtual ~a_log_interface() = default;

  // The scan. The description is read only here; the model and the collation, which is null
  // offline, last until LogFini. A false result fails the call that the application made. LogFini
  // follows every LogInit that succeeded.
  virtual bool LogInit(a_scan_log& /*sinfo*/, a_log_operation& /*operation*/,
                       uint32_t /*verify_threshold*/, const UTCollation* /*collation*/) {
    return false;
  }
  virtual void LogFini() {}
  virtual bool LogScanStart(a_redo_pos /*log_start*/) { return true; }
  virtual bool LogScanStop(a_redo_pos /*commit_pos*/, bool /*flush*/,
                           bool /*unfinished_checkpoint*/) {
    return true;
  }
  virtual bool LogScanReset(SyncArticleSource* /*sync_info*/) { return true; }
  virtual void LogStartup(a_start_info& /*start*/) {}
  virtual void LogShutdown() {}  // not called by the scanner
  // `stat` is 1 while log files are read and 0 while the server's log is.
  virtual void LogStatistic(uint16_t /*stat*/, uint16_t /*dbversn*/) {}
  virtual void LogSetMoveTo(bool /*on*/) {}
  virtual void LogSetOperationPos(a_redo_pos /*pos*/) {}
  virtual void LogSetDate(a_date /*date*/) {}
  virtual void LogCheckpoint(std::string_view /*datestr*/, a_date /*checkpoint_time*/,
                             a_redo_pos /*pos*/, bool /*lazy*/, bool /*lazy_finish*/) {}

  // Connections. The scanner keeps what LogGetConnection gives for the connection that it leaves,
  // and hands it back on its return; a new connection has null. That data remains the back-end's,
  // and a scan can end without a LogRelease for it. The store is gone after LogRelease.
  virtual void* LogGetConnection() { return nullptr; }
  virtual void LogSetConnection(a_connection_id /*conn_id*/, VStore* /*vstore*/,
                                void* /*conn_info*/) {}
  virtual void LogConnect(std::string_view /*time*/, const a_log_value& /*user*/) {}
  virtual void LogRelease(bool /*user_selected*/, a_redo_pos /*release_pos*/) {}

  // Transactions. LogEndTransaction follows every commit and rollback.
  virtual void LogBeginTransaction(bool /*conn*/) {}
  virtual void LogContTransaction(const a_log_value& /*userid*/, a_redo_pos /*pos*/) {}
  virtual void LogCommit(a_redo_pos /*pos*/) {}
  virtual void LogRollback() {}
  virtual void LogEndTransaction(a_transaction_end /*action*/, a_redo_pos /*endpos*/,
                                 bool /*keep_offset*/) {}

  // Rows, whose table and values are in the operation model; `pos` lies behind the record.
  // LogUndo takes back the last `count` row operations, and LogAdjustUndo stands for `count` of
  // them that the back-end does not get to see.
  virtual void LogInsert(bool /*user_selected*/, a_redo_pos /*pos*/) {}
  virtual void LogUpdate(bool /*move*/, a_filter_type /*filter*/, bool /*user_selected*/,
                         a_redo_pos /*pos*/) {}
  virtual void LogDelete(bool /*user_selected*/, a_redo_pos /*pos*/) {}
  virtual void LogUndo(uint32_t /*count*/) {}
  virtual void LogAdjustUndo(uint32_t /*count*/) {}
  // Asked on each row record, once its connection is current: false when what the back-end makes
  // of the row depends neither on its values nor on the columns that it changes. The scanner then
  // reads over the values and leaves the value lists empty; the table and the partitions are there
  // all the same.
  virtual bool LogWantsRowValues() { return true; }

  // What brackets rows.
  virtual void LogTriggerBegin() {}
  virtual void LogTriggerEnd() {}
  virtual bool LogInsideTrigger() { return true; }  // not called by the scanner
  virtual void LogResolveBegin() {}
  virtual void LogResolveEnd() {}
  virtual void LogReplicateCallBegin(const a_log_proc& /*pd*/, bool /*user_selected*/,
                                     a_redo_pos /*pos*/) {}
  virtual void LogReplicateCallEnd() {}
  virtual void LogBeginLoadTable(const a_log_value& /*txt*/) {}
  virtual void LogEndLoadTable() {}

  // Statements and notes. An audit line that is not `in_connection` has no store to go into.
  virtual void LogText(bool /*local*/, bool /*remote*/, bool /*hidden*/,
                       const a_log_value& /*userid*/, const a_log_value& /*txt*/) {}
  virtual void LogTextNoCommit(const a_log_value& /*txt*/) {}
  virtual void LogInstallClass(const a_log_value& /*jar*/, const a_log_value& /*byte_code*/,
                               const a_log_value& /*userid*/, bool /*update*/) {}
  virtual void LogAudit(std::string_view /*text*/, bool /*in_connection*/) {}
  virtual void LogGenericOp(const a_generic_op_info& /*info*/) {}

  // Replication. An absent subscribe-by value is null, an absent position kNoRedoPos.
  virtual void LogFilterUser(a_user_id /*userid*/) {}
  virtual void LogSubscriptionUser(a_user_id /*userid*/) {}
  virtual void LogSubscription(a_pub_id /*pub_id*/, bool /*insert*/, bool /*del*/,
                               const a_log_value& /*subscribe_by*/) {}
  virtual void LogPassthroughUser(a_user_id /*userid*/) {}
  virtual void LogPassthroughSubscription(a_pub_id /*pub_id*/,
                                          const a_log_value& /*subscribe_by*/) {}
  virtual void LogReceived(a_redo_pos /*pos*/) {}
  virtual void LogRemote(a_user_id /*userid*/, a_co_type /*type*/, a_redo_pos /*offset_pos*/,
                         a_redo_pos /*confirm_pos*/) {}

  // Synchronization.
  virtual void LogSync(a_pub_id /*pub_id*/, bool /*enable*/) {}
  virtual void LogSyncScriptVersionChange(const an_sv_change_list& /*changes*/,
                                          const a_sv_table_list& /*tables*/) {}
  virtual void LogSyncTableDefinition(a_log_table& /*table*/) {}
};

}  // namespace admintool
