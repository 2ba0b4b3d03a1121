/*
 * Turns the scan's callbacks into commands, which wait in the current connection's store until its
 * transaction ends. LogInit must come first, and LogSetConnection and LogSetOperationPos before
 * the operations they apply to. WriteEntry is the one way into the store: it adds prefix and line
 * end to what CommandText or a callback here has written. Each connection tracks how far its
 * transaction has come and which replicated procedures it is in, and these decide what is sent. At
 * the end of a committed transaction LTMDumpCallback rebuilds each command from the store and
 * hands it to the callback.
 */
#include "log/transfer/ltl_backend.h"

#include "base/text/ascii.h"
#include "locale/messages/output.h"
#include "messages/log_output.h"
#include "storage/temp/stores/store.h"

namespace admintool::ltl {
namespace {

constexpr size_t kMaxCommandLength = 16384;
constexpr uint32_t kMaxChunk = 3072;

// Added to a chunk's offset in its queue id, so that it sorts after the row's own command.
constexpr uint32_t kBlobOffsetBase = 2;

constexpr std::string_view kMarkerProcedure = "dv_marker";

bool IsCharacterType(a_domain domain) {
  return domain == DOMAIN_STRING || domain == DOMAIN_FIXCHAR || domain == DOMAIN_VARCHAR ||
         domain == DOMAIN_LONGVARCHAR;
}

}  // namespace

bool LogLTL::LogInit(a_scan_log& sinfo, a_log_operation& operation, uint32_t /*verify_threshold*/,
                     const UTCollation* /*collation*/) {
  error_rtn_ = sinfo.errorrtn;
  message_rtn_ = sinfo.msgrtn;
  db_gen_ = sinfo.gen;
  // The two fields are read only when the caller's structure is marked as having them.
  apc_userid_ = sinfo.has_apc_fields ? sinfo.apc_userid : "";
  apc_password_ = sinfo.has_apc_fields ? sinfo.apc_password : "";
  operation_ = &operation;
  prefix_.emplace(sinfo.conn_parms);
  // CommandText keeps references to text_ and to the scan's operation, which is why LogFini
  // discards it.
  commands_.emplace(text_, sinfo, operation);
  return true;
}

void LogLTL::LogFini() {
  connection_ = nullptr;
  connections_.clear();
  commands_.reset();
}

// A null conn_info makes the connection start afresh, and otherwise its state carries on. The
// store is set after that reset, which would clear it. The pointer into the map survives the
// insertion of other connections, but not the erasure of its own.
void LogLTL::LogSetConnection(a_connection_id conn_id, VStore* vstore, void* conn_info) {
  conn_id_ = conn_id;
  connection_ = &connections_[conn_id];
  if (conn_info == nullptr) *connection_ = {};
  connection_->store = vstore;
}

void LogLTL::LogRelease(bool /*user_selected*/, a_redo_pos /*release_pos*/) {
  if (connection_ == nullptr) return;
  connection_->store->reset();
  connections_.erase(conn_id_);
  connection_ = nullptr;
}

void LogLTL::LogBeginTransaction(bool /*conn*/) {
  if (Current().transaction_status == LTM_NO_BEGIN) ltm_begin_transaction();
}

void LogLTL::LogCommit(a_redo_pos /*pos*/) {
  TransactionStatus& status = Current().transaction_status;
  // Relies on the order of the enumerators: neither a missing begin nor a begin alone counts as
  // content. Such a transaction gets no commit command, and LogEndTransaction will not deliver it.
  if (status < LTM_IN_REPLICATED_TRANSACTION) {
    status = LTM_EMPTY_TRAN_COMPLETE;
    return;
  }
  status = LTM_TRAN_COMPLETE;
  WriteEntry(OP_COMMIT, {.op_type = LTL_COMMIT}, [&] { text_.Put("commit transaction "); });
}

// Delivery needs the right action, a commit that was written, and no move in progress. The store
// is then emptied unless the action is LOG_STORE_TRANSACTION, which keeps the commands.
void LogLTL::LogEndTransaction(a_transaction_end action, a_redo_pos endpos, bool /*keep_offset*/) {
  Connection& connection = Current();
  if (action == LOG_STORE_AND_OUTPUT_TRANSACTION && !in_moveto_mode_ &&
      connection.transaction_status == LTM_TRAN_COMPLETE) {
    connection.store->outputStore(endpos, conn_id_,
                                  [&](const a_output_data& data) { return LTMDumpCallback(data); });
  }
  if (action != LOG_STORE_TRANSACTION) connection.store->reset();
  connection.transaction_status = LTM_NO_BEGIN;
}

void LogLTL::LogInsert(bool user_selected, a_redo_pos /*pos*/) {
  if (!StartRow(user_selected)) return;
  DropHeldCall();
  Command([&] { commands_->Insert(); });
  SendLongValues();
}

void LogLTL::LogUpdate(bool move, a_filter_type /*filter*/, bool user_selected,
                       a_redo_pos /*pos*/) {
  // A move sends nothing but still takes up one place, so that the counts of later undos stay
  // right.
  if (move) return LogAdjustUndo(1);
  if (!StartRow(user_selected)) return;
  Call& call = Current().status_list.back();
  // When an update is the first replicated work of a procedure, the held call travels inside the
  // update's command. From then on InSentCall suppresses the procedure's other rows, though this
  // update's long values still follow.
  const bool packed = call.status == LTM_IN_REP_PROC_INITIAL;
  if (packed) call.status = LTM_IN_REP_PROC_IGNORE;
  Command([&] { commands_->Update(packed ? call.held_text : ""); });
  SendLongValues();
}

void LogLTL::LogDelete(bool user_selected, a_redo_pos /*pos*/) {
  if (!StartRow(user_selected)) return;
  DropHeldCall();
  Command([&] { commands_->Delete(); });
}

void LogLTL::LogUndo(uint32_t count) { Current().store->undoOperations(count); }

void LogLTL::LogAdjustUndo(uint32_t count) { Current().store->addPlaceHolders(count); }

void LogLTL::LogReplicateCallBegin(const a_log_proc& pd, bool user_selected, a_redo_pos /*pos*/) {
  std::vector<Call>& calls = Current().status_list;
  // A call inside one that was sent already is recorded with the same status, so that its end has
  // an entry to remove.
  if (InSentCall()) return calls.push_back({calls.back().status});
  if (EqualsIgnoreCase(pd.proc_name.data, kMarkerProcedure)) {
    SendMarker(user_selected);
    return calls.push_back({LTM_IN_REP_PROC_SEND});
  }
  // A nested replicated call counts as work of the enclosing procedure, whose own call is
  // therefore no longer sent.
  DropHeldCall();
  commands_->Call(pd);
  calls.push_back({pd.rep_func ? LTM_IN_REPFUNC_MODE : LTM_IN_REP_PROC_INITIAL, text_.Take()});
  // A function's call goes out at once, and its status then keeps back the rows and calls inside
  // it.
  if (pd.rep_func) ltm_send_apc(calls.back().held_text);
}

void LogLTL::LogReplicateCallEnd() {
  Connection& connection = Current();
  const Call& call = connection.status_list.back();
  // The bottom entry is never removed, so status_list.back() is valid even when an end has no
  // matching begin.
  if (call.status == LTM_NOT_IN_REP_PROC) return;
  if (call.status == LTM_IN_REP_PROC_INITIAL && connection.transaction_status != LTM_NO_BEGIN) {
    ltm_send_apc(call.held_text);
  }
  // Only now, since held_text belongs to this entry and is read while the call is sent.
  connection.status_list.pop_back();
}

// Only a corrupt log has operations outside any connection.
LogLTL::Connection& LogLTL::Current() const {
  if (connection_ == nullptr) suicide(kScanCorrupt);
  return *connection_;
}

// Whether a call that was sent already stands for whatever happens now.
bool LogLTL::InSentCall() const {
  const ProcStatus status = Current().status_list.back().status;
  return status == LTM_IN_REP_PROC_IGNORE || status == LTM_IN_REPFUNC_MODE;
}

// Callers set just the type and, for a chunk, the blob fields of `qid`. Generation and position
// are filled in here.
void LogLTL::WriteEntry(a_op_type type, a_qid qid, FunctionRef<void()> fill) {
  qid.generation = db_gen_;
  qid.op_pos = current_pos_;
  text_.Clear();  // of a command that an earlier poll gave up on
  prefix_->Put(text_, qid);
  fill();
  text_.LB_LogNL();
  VStore& store = *Current().store;
  store.opInit(type, qid.op_type);
  text_.FlushTo(store);
  // Last, so that the confirmed command is in the store by now and goes out with those before it.
  DropIfConfirmed(qid);
}

void LogLTL::ltm_begin_transaction() {
  Current().transaction_status = LTM_LAST_WAS_BEGIN;
  WriteEntry(OP_NORMAL, {.op_type = LTL_BEGIN}, [&] {
    text_.Put("begin transaction");
    // The "for" clause needs both the user and the password. With either one empty, the begin
    // stands alone.
    if (apc_userid_.empty() || apc_password_.empty()) return;
    text_.Put(" for ");
    text_.PutQuoted(apc_userid_, '\'');
    text_.Put('/');
    text_.PutQuoted(apc_password_, '\'');
  });
}

void LogLTL::RequireBegin() {
  if (Current().transaction_status != LTM_NO_BEGIN) return;
  MessageByID(error_rtn_, msg::kOperationWithoutBegin);
  ltm_begin_transaction();
}

void LogLTL::Command(FunctionRef<void()> fill, a_qid qid) {
  // Must precede the new status, which would hide that the begin is missing.
  RequireBegin();
  Current().transaction_status = LTM_IN_REPLICATED_TRANSACTION;
  qid.op_type = LTL_NORMAL;
  WriteEntry(OP_NORMAL, qid, fill);
}

// Whether the row operation is to be sent. Either way an undo will count it.
bool LogLTL::StartRow(bool user_selected) {
  if (!operation_->td->dv_replicate || !user_selected || InSentCall()) {
    LogAdjustUndo(1);
    return false;
  }
  RequireBegin();  // first, so that undoing the operation leaves the begin
  // The row's command and the chunks of its long values are all written after this one mark, so an
  // undo of the row covers them together.
  Current().store->tableOperation();
  return true;
}

void LogLTL::DropHeldCall() {
  Call& call = Current().status_list.back();
  // Also discards the held text. Other states stay as they are.
  if (call.status == LTM_IN_REP_PROC_INITIAL) call = {LTM_IN_REP_PROC_SEND};
}

void LogLTL::SendLongValues() {
  for (const a_column_value& value : operation_->new_val_list) {
    // A null value has no bytes to send, and the word in the row command has already told of it.
    if (!value.is_blob || value.data.is_null) continue;
    Current().store->outputBlob(value.blob_id, [&](const a_output_data& piece) {
      process_blob_raw_data(value, piece);
      return static_cast<int>(piece.length);
    });
  }
}

// Splits a piece into chunks of at most 3072 bytes: 7000 bytes become 3072, 3072 and 856. If the
// piece starts at offset 0 of the value, their queue ids carry the offsets 2, 3074 and 6146. The
// last chunk is marked only when no further piece follows.
void LogLTL::process_blob_raw_data(const a_column_value& value, const a_output_data& piece) {
  // The row command has announced the value, so an empty one is sent too.
  for (uint32_t at = 0; at == 0 || at < piece.length; at += kMaxChunk) {
    BlobChunk chunk = {.bytes = piece.text().substr(at, kMaxChunk),
                       .header = piece.blob_header,
                       .last = !piece.is_continued && at + kMaxChunk >= piece.length};
    chunk.header.blob_offset += at;
    const a_qid qid = {.blob_index = value.cd->column_nbr + 1,
                       .blob_offset = chunk.header.blob_offset + kBlobOffsetBase};
    Command([&] { commands_->WriteText(value, chunk); }, qid);
  }
}

// The begin that a row may bring shares its position, so the type tells the two apart.
void LogLTL::DropIfConfirmed(const a_qid& written) {
  if (!in_moveto_mode_ || !confirmed_ || confirmed_->op_pos != written.op_pos ||
      confirmed_->blob_index != written.blob_index ||
      confirmed_->blob_offset != written.blob_offset || confirmed_->op_type != written.op_type) {
    return;
  }
  // Only the store is emptied. The transaction's status stays, so no second begin is written and
  // the commit still follows.
  Current().store->reset();
  confirmed_.reset();
}

// The marker's argument is itself a command.
void LogLTL::SendMarker(bool user_selected) {
  if (!user_selected) {
    MessageByID(error_rtn_, msg::kMarkerBadUser);
    suicide(kScanFailed);
  }
  const std::vector<a_parm_value>& arguments = operation_->parm_val_list;
  // A marker must have exactly one argument, neither null nor of a type other than character,
  // since its text becomes the command's body as it stands.
  if (arguments.size() != 1 || arguments[0].data.is_null ||
      !IsCharacterType(arguments[0].ppd->parm_type)) {
    MessageByID(error_rtn_, msg::kMarkerBadParameter);
    suicide(kScanCorrupt);
  }
  Command([&] { text_.Put(arguments[0].data.data); });
}

void LogLTL::ltm_send_apc(std::string_view call) {
  Command([&] {
    text_.Put("execute ");
    text_.Put(call);
  });
}

// The store may hand over a command in several pieces, which are joined here. The length is
// checked after each piece, so that an oversized command stops the scan before it is complete.
int LogLTL::LTMDumpCallback(const a_output_data& data) {
  const int taken = static_cast<int>(data.length);
  if (data.op_type == OP_PLACE_HOLDER) return taken;
  std::string& command = ltl_command_buffer_;
  if (!data.was_continued) command.clear();
  command += data.text();
  if (command.size() > kMaxCommandLength) {
    MessageByID(error_rtn_, msg::kCommandTooLong, kMaxCommandLength);
    suicide(kScanFailed);
  }
  if (data.is_continued) return taken;

  CommandPrefix::Complete(command, data.commit_pos);
  // The length includes the terminating zero. It is needed because raw chunk bytes may contain
  // zeros themselves.
  a_ltl_info info = {command.c_str(), static_cast<uint32_t>(command.size() + 1), data.id};
  return ltl_callback_(info, data.commit_pos) ? taken : -1;
}

}  // namespace admintool::ltl
