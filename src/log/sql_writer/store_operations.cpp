// The operations of the SQL back-end that add to the current connection's store.
#include <array>
#include <charconv>
#include <span>
#include <utility>

#include "base/text/ascii.h"
#include "log/sql_writer/backend_state.h"

namespace admintool {

using sql_writer::EntryWriter;

namespace {

// Also the size up to which LogInstallClass writes the byte code straight into its statement.
constexpr size_t kMaxByteCodeChunk = 4000;
constexpr size_t kPositionHexDigits = 16;

// A statement that is its own comment.
void NamedStatement(EntryWriter& out, a_op_type type, uint32_t id, std::string_view word,
                    std::string_view statement) {
  out.Group([&] {
    out.CommentLine(word);
    out.Entry(type, id, statement);
  });
}

void WriteBegin(EntryWriter& out) {
  NamedStatement(out, OP_SQL, kSqlLocalOnly, "BEGIN TRANSACTION", "BEGIN TRANSACTION");
}

void WriteCommit(EntryWriter& out) {
  NamedStatement(out, OP_COMMIT, kNoSysNum, "COMMIT", "COMMIT WORK");
}

void WriteText(EntryWriter& out, SqlTextClass text_class, const a_log_value& text) {
  out.CommentLine("SQL");
  out.Entry(OP_SQL, text_class, [&] { out.text().LB_LogSQL(text); });
}

// Code of 9000 bytes gives three SET statements, the first assigning and the other two appending.
// The variable is left in place for the statement that uses it, and the caller has to drop it.
void FillByteCodeVariable(EntryWriter& out, std::string_view code) {
  out.Entry(OP_SQL, kSqlEverywhere, "CREATE VARIABLE @byte_code LONG BINARY");
  for (size_t at = 0; at < code.size(); at += kMaxByteCodeChunk) {
    out.Entry(OP_SQL, kSqlEverywhere, [&] {
      out.text().Put(at == 0 ? "SET @byte_code = " : "SET @byte_code = @byte_code || ");
      out.text().LB_LogBinary(code.substr(at, kMaxByteCodeChunk));
    });
  }
}

void WriteRegistrationStamp(EntryWriter& out, const a_generic_op_info& info) {
  // The labels stand in the order of info.texts and are matched to them by index.
  constexpr std::array<std::string_view, 3> kLabels = {"app_Name", "app_info_str", "conn_label"};
  a_log_bytes& text = out.text();
  out.Comment("APPLICATION CONNECTION REGISTRATION STAMP:", kNoSysNum, [&] {
    text.LB_LogNL();
    for (size_t i = 0; i < kLabels.size(); ++i) {
      // Every line needs its own comment mark, since an SQL line comment ends at the line break.
      text.Put("--\t");
      text.Put(kLabels[i]);
      text.Put(" = ");
      text.PutCommentText(info.texts[i]);
      text.Put('\n');
    }
    // Two hexadecimal digits per byte are enough for any unsigned number of this size, so to_chars
    // cannot run out of room.
    std::array<char, 2 * sizeof info.number> status{};
    text.Put("--\tstatus = 0x");
    text.Put({status.data(), std::to_chars(status.begin(), status.end(), info.number, 16).ptr});
    text.Put('\n');
  });
  out.store().setPubName(info.texts[2]);
}

// The texts are the subscription, which may be empty, the command and its value.
void WriteSyncCall(EntryWriter& out, const a_generic_op_info& info) {
  // An empty subscription is not passed as an empty argument; it selects the other procedure
  // instead. With number 7, qd_sync gets 7, the command and its value, while qd_sync_sub gets 7,
  // the subscription, the command and its value.
  const bool has_subscription = !info.texts[0].empty();
  out.CommentLine("INTERNAL STORED PROCEDURE");
  out.Entry(OP_SQL, kSqlEverywhere, [&] {
    out.text().Put(has_subscription ? "call qd_sync_sub( " : "call qd_sync( ");
    out.text().PutDecimal(info.number);
    for (const std::string_view argument :
         std::span(info.texts).subspan(has_subscription ? 0 : 1)) {
      out.text().Put(", ");
      out.PutLiteral(argument);
    }
    out.text().Put(" )");
  });
}

}  // namespace

void LogSQL::LogConnect(std::string_view time, const a_log_value& user) {
  if (time.empty()) return;
  EntryWriter& out = state_->out;
  out.CommentLine("CONNECT", [&] {
    out.text().Put('-');
    out.PutCommentValue(user);
    out.text().Put('-');
    out.text().Put(time);
  });
}

// Reciprocal output is given out last to first, so there a transaction's two ends change places.
void LogSQL::LogBeginTransaction(bool conn) {
  // The parameter conn is not consulted here: in reciprocal output the COMMIT is written for every
  // transaction, while in normal order BEGIN depends on it.
  if (state_->scan.generate_reciprocals) return WriteCommit(state_->out);
  if (conn) WriteBegin(state_->out);
}

void LogSQL::LogCommit(a_redo_pos /*pos*/) {
  if (state_->scan.generate_reciprocals) return WriteBegin(state_->out);
  WriteCommit(state_->out);
}

// Gives the words, the user and the position, joined by hyphens.
void LogSQL::LogContTransaction(const a_log_value& userid, a_redo_pos pos) {
  EntryWriter& out = state_->out;
  out.CommentLine("CONTINUE TRANSACTION", [&] {
    out.text().Put('-');
    out.PutCommentValue(userid);
    out.text().Put('-');
    out.PutPosition(pos);
  });
}

// A transaction may be cut off inside a trigger, whose exclusion must not swallow its end.
void LogSQL::LogRollback() {
  // Called whether or not a trigger is open, and ahead of the statement, so that ROLLBACK is added
  // outside the trigger.
  state_->out.store().triggerEnd();
  NamedStatement(state_->out, OP_SQL, kSqlEverywhere, "ROLLBACK", "ROLLBACK WORK");
}

void LogSQL::LogInsert(bool /*user_selected*/, a_redo_pos /*pos*/) { state_->rows.Insert(); }

void LogSQL::LogUpdate(bool move, a_filter_type filter, bool /*user_selected*/,
                       a_redo_pos /*pos*/) {
  state_->rows.Update(move, filter);
}

void LogSQL::LogDelete(bool /*user_selected*/, a_redo_pos /*pos*/) { state_->rows.Delete(); }

void LogSQL::LogUndo(uint32_t count) {
  EntryWriter& out = state_->out;
  // With show_undo the undone operations stay in the store and a comment gives their number;
  // otherwise the store itself undoes that many.
  if (!state_->scan.show_undo) return out.store().undoOperations(count);
  out.CommentLine("UNDO", [&] {
    out.text().Put('-');
    out.text().PutDecimal(count);
  });
}

void LogSQL::LogAdjustUndo(uint32_t count) { state_->out.store().addPlaceHolders(count); }

void LogSQL::LogTriggerBegin() {
  // The store enters the trigger before the opening comment and leaves it after the closing one in
  // LogTriggerEnd, so both comments count as part of the trigger. RowStatements asks the store for
  // this state when it decides whether to comment out a line.
  state_->out.store().triggerBegin();
  if (state_->CommentsOnTriggers()) state_->out.CommentLine("BEGIN TRIGGER");
}

void LogSQL::LogTriggerEnd() {
  if (state_->CommentsOnTriggers()) state_->out.CommentLine("END TRIGGER");
  state_->out.store().triggerEnd();
}

bool LogSQL::LogInsideTrigger() { return state_->out.store().insideTrigger(); }

void LogSQL::LogResolveBegin() { state_->out.Entry(OP_RESOLVE_BEGIN, 0); }

void LogSQL::LogResolveEnd() { state_->out.Entry(OP_RESOLVE_END, 0); }

void LogSQL::LogReplicateCallBegin(const a_log_proc& pd, bool /*user_selected*/,
                                   a_redo_pos /*pos*/) {
  EntryWriter& out = state_->out;
  a_log_bytes& text = out.text();
  out.Entry(OP_CALL, 0, [&] {
    text.Put("CALL ");
    out.PutOwnedName(pd.creator_name, pd.proc_name);
    text.Put("( ");
    // Empty for the first parameter and a comma from then on. The values come from the shared
    // operation, so parm_val_list must be filled before this call.
    std::string_view separator;
    for (const a_parm_value& parameter : state_->operation.parm_val_list) {
      text.Put(std::exchange(separator, ","));
      out.PutName(parameter.ppd->parm_name);
      text.Put(parameter.data.is_null ? "=NULL" : "=");
      text.LB_LogValueString(parameter.data);
    }
    text.Put(" )");
    text.LB_LogNL();
  });
}

void LogSQL::LogReplicateCallEnd() { state_->out.Entry(OP_CALL_END, 0); }

void LogSQL::LogBeginLoadTable(const a_log_value& txt) {
  EntryWriter& out = state_->out;
  // As with triggers, the store is told first here and last in LogEndLoadTable, which puts both
  // comments inside the load.
  out.store().loadTableBegin();
  out.CommentLine("BEGIN LOAD TABLE", [&] {
    out.text().Put(": ");
    out.PutCommentValue(txt);
  });
}

void LogSQL::LogEndLoadTable() {
  state_->out.CommentLine("END LOAD TABLE");
  state_->out.store().loadTableEnd();
}

void LogSQL::LogText(bool local, bool remote, bool hidden, const a_log_value& /*userid*/,
                     const a_log_value& txt) {
  // The flag hidden counts just for text that is not remote. Local and remote together give
  // kSqlEverywhere and remote alone gives kSqlRemoteOnly; text with none of the three flags is
  // still written, as kSqlLocalOnly.
  if (remote) return WriteText(state_->out, local ? kSqlEverywhere : kSqlRemoteOnly, txt);
  WriteText(state_->out, hidden ? kSqlHidden : kSqlLocalOnly, txt);
}

void LogSQL::LogTextNoCommit(const a_log_value& txt) {
  WriteText(state_->out, kSqlEverywhere, txt);
}

void LogSQL::LogInstallClass(const a_log_value& jar, const a_log_value& byte_code,
                             const a_log_value& userid, bool update) {
  EntryWriter& out = state_->out;
  a_log_bytes& text = out.text();
  const bool has_user = !userid.data.empty();
  // Code of exactly 4000 bytes is still written as a literal; one byte more takes the variable.
  const bool uses_variable = byte_code.data.size() > kMaxByteCodeChunk;
  // The user's connection is opened before the variable is created and closed after it is dropped,
  // because a variable made by CREATE VARIABLE belongs to the connection that creates it.
  if (has_user) out.Entry(OP_CONNECT, kSqlEverywhere, [&] { out.PutName(userid); });
  out.CommentLine("SQL");
  if (uses_variable) FillByteCodeVariable(out, byte_code.data);
  out.Entry(OP_SQL, kSqlEverywhere, [&] {
    text.Put(update ? "INSTALL JAVA UPDATE" : "INSTALL JAVA NEW");
    if (!jar.data.empty()) {
      text.Put(" JAR ");
      out.PutLiteral(jar.data);
      text.Put(" COMPONENT ");
    }
    text.Put(" FROM ");
    if (uses_variable) return text.Put("@byte_code");
    text.LB_LogBinary(byte_code.data);
  });
  // Must follow the INSTALL statement, which reads the variable, and has the same condition as its
  // creation, so that a later class can create the variable again.
  if (uses_variable) out.Entry(OP_SQL, kSqlEverywhere, "drop variable @byte_code");
  if (has_user) out.Entry(OP_DISCONNECT, kSqlEverywhere);
}

void LogSQL::LogAudit(std::string_view text, bool in_connection) {
  if (!state_->scan.include_audit) return;
  EntryWriter& out = state_->out;
  const auto put_line = [&] {
    out.text().Put(" -- ");
    out.text().PutCommentText(text);
    out.text().LB_LogNL();
  };
  // Inside a connection the line is stored and comes out with the transaction. The comment has an
  // empty body, and the text itself follows in an OP_AUDIT entry.
  if (in_connection) {
    out.Comment("AUDIT", kNoSysNum, [] {});
    out.Entry(OP_AUDIT, 0, put_line);
  } else if (!state_->moving) {
    // Outside a connection the header and the line are put together and sent at once as a single
    // entry. Omitting comments removes the header but keeps the audit line.
    if (!out.omits_comments()) out.PutCommentHeader("AUDIT", 0);
    put_line();
    state_->SendText({.commit_pos = kNoRedoPos, .filtered = kNoFilterUser, .op_type = OP_AUDIT});
  }
}

void LogSQL::LogGenericOp(const a_generic_op_info& info) {
  EntryWriter& out = state_->out;
  out.Group([&] {
    if (info.op == GOP_CONN_REGISTRATION_STAMP) return WriteRegistrationStamp(out, info);
    if (info.op == GOP_QD_SYNC) return WriteSyncCall(out, info);
    // An operation with no writer of its own leaves just a comment with its number, so the log can
    // contain kinds that are not translated here.
    const std::string kind = info.op == GOP_LAST ? "GenericOp" : "Unknown GenericOp";
    out.CommentLine(kind + ": op_id = " + std::to_string(info.op));
  });
}

void LogSQL::LogFilterUser(a_user_id userid) { state_->out.store().setFilterUser(userid); }

void LogSQL::LogSubscriptionUser(a_user_id userid) { state_->publications.User(OP_USER, userid); }

void LogSQL::LogSubscription(a_pub_id pub_id, bool insert, bool del,
                             const a_log_value& subscribe_by) {
  state_->publications.Subscription(pub_id, insert, del, subscribe_by);
}

void LogSQL::LogPassthroughUser(a_user_id userid) {
  state_->publications.User(OP_PASSTHROUGH_USER, userid);
}

void LogSQL::LogPassthroughSubscription(a_pub_id pub_id, const a_log_value& subscribe_by) {
  state_->publications.log_part(pub_id, subscribe_by, sql_writer::Audience::kPassthrough);
}

void LogSQL::LogReceived(a_redo_pos pos) {
  EntryWriter& out = state_->out;
  out.Entry(OP_RECEIVED, 0, [&] { out.text().PutHex(pos, kPositionHexDigits, kUpperHexDigits); });
}

void LogSQL::LogRemote(a_user_id userid, a_co_type type, a_redo_pos offset_pos,
                       a_redo_pos confirm_pos) {
  // Indexed by a_co_type, so the names must follow the order of that enum. Values above CO_USER
  // are shown as UNKNOWN instead of reading past the end.
  constexpr std::array<std::string_view, CO_USER + 1> kNames = {
      "UNKNOWN", "SENT", "RECEIVED", "RESEND", "RERECEIVE", "RESET", "SEND", "USER"};
  if (!state_->scan.debug_courion) return;
  EntryWriter& out = state_->out;
  a_log_bytes& text = out.text();
  out.Comment("REMOTE", userid, [&] {
    out.PutNumber(userid);
    text.Put('-');
    text.Put(kNames[type <= CO_USER ? type : CO_UNKNOWN]);
    // Normally the confirmed position comes first and the offset second, but for CO_SENT with a
    // confirmation they are swapped. With confirmation C and offset P, a sent message ends in
    // _CONFIRM-P-C and other types in _CONFIRM-C-P. Without a confirmation the ending is -NA-P for
    // every type, CO_SENT included.
    std::array positions = {confirm_pos, offset_pos};
    if (confirm_pos != kNoRedoPos) {
      text.Put("_CONFIRM");
      if (type == CO_SENT) std::swap(positions[0], positions[1]);
    }
    for (const a_redo_pos position : positions) {
      text.Put(position == kNoRedoPos ? "-NA" : "-");
      if (position != kNoRedoPos) out.PutPosition(position);
    }
    text.Put('\n');
  });
}

void LogSQL::LogSync(a_pub_id pub_id, bool enable) {
  // The text is the same for every publication; which one is meant is told by the id of the entry
  // alone.
  const std::string_view statement =
      enable ? "START SYNCHRONIZATION DELETE" : "STOP SYNCHRONIZATION DELETE";
  NamedStatement(state_->out, enable ? OP_START_SYNC : OP_STOP_SYNC, pub_id, statement, statement);
}

}  // namespace admintool
