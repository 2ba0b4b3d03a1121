#include "replication/receive/apply.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/os/threads.h"
#include "locale/messages/output.h"
#include "messages/replication.h"
#include "replication/sql/remote_commands.h"
#include "replication/sql/statement_batch.h"
#include "replication/sql/statements.h"

namespace admintool {
namespace {

constexpr uint32_t kLongestDeadlockWait = 60;  // seconds

// The statement as it is run: without the line ends and semicolons that may follow it.
std::string_view WithoutEnd(std::string_view statement) {
  while (!statement.empty() &&
         std::string_view("\n\r;").find(statement.back()) != std::string_view::npos) {
    statement.remove_suffix(1);
  }
  return statement;
}

// One message being read on one connection.
class MessageApply {
 public:
  MessageApply(a_dbget_state& state, a_dbget_user& user, a_sql_connect& conn,
               const a_dbget_msg& msg, bool resend_only, a_redo_pos& received)
      : state_(state),
        user_(user),
        conn_(conn),
        msg_(msg),
        resend_only_(resend_only),
        verbose_(state.verbose && !resend_only),
        received_(received) {}

  an_sql_result Run(std::string_view body);

 private:
  an_sql_result Start();
  an_sql_result Record(const MessageRecord& record);
  an_sql_result Open(const std::string& statement);
  an_sql_result Value(const MessageRecord& record);
  an_sql_result Piece(const std::string& text);
  an_sql_result ColumnStep();
  an_sql_result Close();
  an_sql_result Statement(std::string_view statement);
  // Runs the statements that wait to be sent together, with every effect and report that running
  // each one alone would have had, in the same order. Anything else the message does comes after.
  an_sql_result Flush();
  an_sql_result FlushAlone(std::span<const std::string> statements);
  void Show(std::span<const std::string> statements);
  an_sql_result Commit();
  an_sql_result Resend(const std::string& text);
  an_sql_result ReceiveCommit();
  an_sql_result Corrupt();
  // A statement's failure has been reported; only some codes end the message.
  an_sql_result GoOn(an_sql_result result);
  void RaiseReceived() { user_.received = std::max(user_.received.load(), received_); }

  a_dbget_state& state_;
  a_dbget_user& user_;
  a_sql_connect& conn_;
  const a_dbget_msg& msg_;
  const bool resend_only_;
  const bool verbose_;
  bool apply_ = false;
  bool skip_rows_ = false;    // after an insert cursor that did not open, up to its "C"
  bool row_refused_ = false;  // a value of the row being filled was refused: it is not inserted
  bool rollback_ = false;
  uint32_t operations_ = 0;  // since the last commit
  uint64_t rows_ = 0;        // since the last "C"
  uint64_t all_rows_ = 0;
  a_redo_pos& received_;
  std::vector<std::string> waiting_;  // statements as received, to be sent together
  size_t waiting_bytes_ = 0;
};

an_sql_result MessageApply::Run(std::string_view body) {
  if (const an_sql_result started = Start(); started != SQL_SUCCESS) return started;
  an_op_code last = OP_CODE_USER;
  MessageRecord record;
  while (!body.empty()) {
    if (!UpdateGui(state_, UPDATE_GUI_CHECK_SHUTDOWN)) {
      const an_sql_result flushed = Flush();
      return flushed != SQL_SUCCESS ? flushed : SQL_STOP;
    }
    if (!next_operation(body, record)) {
      if (const an_sql_result flushed = Flush(); flushed != SQL_SUCCESS) return flushed;
      MessageByID(state_.error_rtn, msg::kReplCorruptMessage);
      return SQL_OUT_OF_MEMORY;
    }
    last = record.opcode;
    if (const an_sql_result result = Record(record); result != SQL_SUCCESS) return result;
  }
  if (const an_sql_result flushed = Flush(); flushed != SQL_SUCCESS) return flushed;
  if (msg_.type == MSG_OPERATIONS_WITH_COMMIT && operations_ != 0 && received_ != kNoRedoPos) {
    if (const an_sql_result result = ReceiveCommit(); result != SQL_SUCCESS) return result;
  }
  if (!resend_only_) user_.suppress_grouping = false;
  if (apply_ && last == OP_CODE_USER) {
    if (const an_sql_result result = SQL_Commit(conn_); result != SQL_SUCCESS) return result;
  }
  all_rows_ += std::exchange(rows_, 0);
  if (verbose_ && all_rows_ != 0) MessageByID(state_.log_rtn, msg::kReplRowsInserted, all_rows_);
  return SQL_SUCCESS;
}

// A message that begins before what has been received is read up to the commit that meets it.
an_sql_result MessageApply::Start() {
  if (resend_only_ || !state_.apply) return SQL_SUCCESS;
  apply_ = msg_.id.prev >= user_.received;
  if (!apply_) return SQL_SUCCESS;
  const a_redo_pos confirm =
      msg_.confirm == kNoRedoPos ? kNoRedoPos : std::max(user_.confirm_sent, msg_.confirm);
  return SQL_RemoteConfirm(conn_, user_.name, confirm);
}

an_sql_result MessageApply::Record(const MessageRecord& record) {
  if (std::string_view("SOEVNDPC").find(record.opcode) != std::string_view::npos) ++operations_;
  if (skip_rows_ && record.opcode != OP_CODE_CLOSE && record.opcode != OP_CODE_COMMIT) {
    return SQL_SUCCESS;
  }
  if (record.opcode != OP_CODE_SQL) {
    if (const an_sql_result flushed = Flush(); flushed != SQL_SUCCESS) return flushed;
  }
  switch (record.opcode) {
    case OP_CODE_RECEIVED: {
      const std::optional<uint64_t> position =
          record.text.size() == kPositionDigits ? ParseHexField(record.text) : std::nullopt;
      if (!position) return Corrupt();
      received_ = *position;
      if (operations_ == 0) operations_ = 1;
      return SQL_SUCCESS;
    }
    case OP_CODE_OPEN:
      return Open(record.text);
    case OP_CODE_VALUE:
    case OP_CODE_ESCAPED_VALUE:
    case OP_CODE_NULL:
    case OP_CODE_BLOB_DONE:
      return Value(record);
    case OP_CODE_ESCAPED_PIECE:
      return Piece(record.text);
    case OP_CODE_CLOSE:
      return Close();
    case OP_CODE_SQL:
      return Statement(record.text);
    case OP_CODE_COMMIT:
      return Commit();
    case OP_CODE_RESEND:
      return Resend(record.text);
    default:
      return SQL_SUCCESS;  // "U", and letters of later versions
  }
}

an_sql_result MessageApply::Corrupt() {
  MessageByID(state_.error_rtn, msg::kReplCorruptMessage);
  (void)SQL_Close(conn_);
  return SQL_FAILURE;
}

an_sql_result MessageApply::GoOn(an_sql_result result) {
  if (result == SQL_ROLLBACK) rollback_ = true;
  return result == SQL_FAILURE || result == SQL_ROLLBACK ? SQL_SUCCESS : result;
}

an_sql_result MessageApply::Open(const std::string& statement) {
  if (verbose_) Message(state_.log_rtn, "%1!s!", statement);
  user_.col = 0;
  row_refused_ = false;
  if (!apply_) return SQL_SUCCESS;
  const an_sql_result result = SQL_Open(conn_, user_.name, statement, user_.columns, true, true);
  skip_rows_ = result != SQL_SUCCESS;
  return GoOn(result);
}

// A value or piece for a row needs the cursor, and a column of its kind.
an_sql_result MessageApply::Value(const MessageRecord& record) {
  if (!apply_) return SQL_SUCCESS;
  const std::optional<bool> is_long = SQL_IsLongColumn(conn_, user_.col);
  if (!is_long) return Corrupt();
  const bool text = record.opcode == OP_CODE_VALUE || record.opcode == OP_CODE_ESCAPED_VALUE;
  if (text && *is_long) return Corrupt();
  if (text || (record.opcode == OP_CODE_NULL && !*is_long)) {
    a_value value{.null = !text,
                  .len = static_cast<uint32_t>(record.text.size()),
                  .data = record.text.data()};
    const an_sql_result result = SQL_SetValue(conn_, user_.col, value);
    if (result == SQL_FAILURE) row_refused_ = true;  // reported
    if (GoOn(result) != SQL_SUCCESS) return result;
  }
  return ColumnStep();
}

an_sql_result MessageApply::Piece(const std::string& text) {
  if (!apply_) return SQL_SUCCESS;
  const std::optional<bool> is_long = SQL_IsLongColumn(conn_, user_.col);
  if (!is_long || !*is_long) return Corrupt();
  const a_value value{.len = static_cast<uint32_t>(text.size()), .data = text.data()};
  const an_sql_result result = SQL_SetPiece(conn_, user_.col, value);
  if (result == SQL_FAILURE) row_refused_ = true;  // reported
  return GoOn(result);
}

// A row with a refused value would take the previous row's value, or part of its own, in that
// column: it is given up like a row that the database refuses.
an_sql_result MessageApply::ColumnStep() {
  if (++user_.col < user_.columns) return SQL_SUCCESS;
  user_.col = 0;
  if (std::exchange(row_refused_, false)) return GoOn(SQL_ClearRow(conn_));
  ++rows_;
  return GoOn(SQL_Insert(conn_));
}

an_sql_result MessageApply::Close() {
  skip_rows_ = false;
  if (verbose_) MessageByID(state_.log_rtn, msg::kReplRowsInserted, rows_);
  all_rows_ += std::exchange(rows_, 0);
  return apply_ ? GoOn(SQL_Close(conn_)) : SQL_SUCCESS;
}

an_sql_result MessageApply::Statement(std::string_view statement) {
  if (!apply_ && state_.apply) return SQL_SUCCESS;
  if (apply_ && StatementBatch::Takes(conn_, WithoutEnd(statement))) {
    waiting_.emplace_back(statement);
    waiting_bytes_ += statement.size();
    if (waiting_.size() < kMostStatementsPerBatch && waiting_bytes_ < kMostBytesPerBatch) {
      return SQL_SUCCESS;
    }
    return Flush();
  }
  if (const an_sql_result flushed = Flush(); flushed != SQL_SUCCESS) return flushed;
  if (verbose_) Message(state_.log_rtn, "%1!s!", statement);
  if (!apply_) return SQL_SUCCESS;
  return GoOn(SQL_ExecuteOp(conn_, WithoutEnd(statement)));
}

// A statement that fails in a batch is handed to the error rule as it would be alone; those behind
// it go on in another batch.
an_sql_result MessageApply::Flush() {
  const std::vector<std::string> statements = std::exchange(waiting_, {});
  waiting_bytes_ = 0;
  std::vector<std::string_view> texts;
  texts.reserve(statements.size());
  for (const std::string& statement : statements) texts.push_back(WithoutEnd(statement));

  for (size_t from = 0; from < statements.size();) {
    const BatchOutcome outcome = StatementBatch::Run(conn_, std::span(texts).subspan(from));
    switch (outcome.kind) {
      case BatchOutcome::Kind::kDone:
        Show(std::span(statements).subspan(from));
        return SQL_SUCCESS;
      case BatchOutcome::Kind::kNoneRan:
        return FlushAlone(std::span(statements).subspan(from));
      case BatchOutcome::Kind::kFailedAt: {
        const size_t failed = from + outcome.stood;
        Show(std::span(statements).subspan(from, outcome.stood + 1));
        const std::string text(texts[failed]);
        if (const an_sql_result result =
                GoOn(sqlcode_okay_call(conn_, outcome.status, text.c_str()));
            result != SQL_SUCCESS) {
          return result;
        }
        from = failed + 1;
        break;
      }
      case BatchOutcome::Kind::kUnknown: {
        // The batch's statements may stand in part: none of them may be run again.
        const an_sql_result result = sqlcode_okay_call(conn_, outcome.status);
        return result == SQL_SUCCESS || result == SQL_FAILURE ? SQL_STOP : result;
      }
    }
  }
  return SQL_SUCCESS;
}

an_sql_result MessageApply::FlushAlone(std::span<const std::string> statements) {
  for (const std::string& statement : statements) {
    Show(std::span(&statement, 1));
    if (const an_sql_result result = GoOn(SQL_ExecuteOp(conn_, WithoutEnd(statement)));
        result != SQL_SUCCESS) {
      return result;
    }
  }
  return SQL_SUCCESS;
}

void MessageApply::Show(std::span<const std::string> statements) {
  if (!verbose_) return;
  for (const std::string& statement : statements) Message(state_.log_rtn, "%1!s!", statement);
}

an_sql_result MessageApply::Commit() {
  skip_rows_ = false;
  if (msg_.type == MSG_OPERATIONS_WITH_NO_COMMIT || user_.suppress_grouping || operations_ == 0 ||
      operations_ >= state_.transaction_size) {
    if (const an_sql_result result = ReceiveCommit(); result != SQL_SUCCESS) return result;
    operations_ = 0;
    rollback_ = false;
  }
  if (apply_ || resend_only_ || !state_.apply) return SQL_SUCCESS;
  if (received_ == user_.received) {
    apply_ = true;
  } else if (received_ > user_.received) {
    MessageByID(state_.message_rtn, msg::kReplPartialApplyFailed);
    return SQL_STOP;
  }
  return SQL_SUCCESS;
}

an_sql_result MessageApply::Resend(const std::string& text) {
  if (!apply_ && !resend_only_) return SQL_SUCCESS;
  const std::optional<ResendRequest> request = ResendRequest::Parse(text);
  if (!request) return Corrupt();
  a_redo_pos position = request->received;
  if (position != 0 && position < user_.confirm_sent) position = user_.confirm_sent;
  return SQL_RemoteResend(conn_, user_.name, request->rereceive_count, position);
}

// Commits what the group holds together with the position received. A commit that the server
// refuses replays the group one transaction at a time; a transaction that fails alone is counted
// as received, so that one bad row cannot stop replication for good.
an_sql_result MessageApply::ReceiveCommit() {
  if (!apply_) {
    if (!state_.apply && received_ != kNoRedoPos) {
      RaiseReceived();
    }
    return SQL_SUCCESS;
  }
  if (const an_sql_result result = SQL_RemoteReceived(conn_, user_.name, received_);
      result != SQL_SUCCESS) {
    return result;
  }
  if (!rollback_) {
    if (verbose_) Message(state_.log_rtn, "COMMIT");
    const an_sql_result committed = SQL_Commit(conn_);
    if (committed == SQL_SUCCESS) {
      RaiseReceived();
      return SQL_SUCCESS;
    }
    if (committed != SQL_FAILURE) return committed;
  }
  if (verbose_) Message(state_.log_rtn, "ROLLBACK");
  if (const an_sql_result result = SQL_Rollback(conn_); result != SQL_SUCCESS) return result;
  if (!user_.suppress_grouping && state_.transaction_size > 1) {
    user_.suppress_grouping = true;
    return SQL_RETRY;
  }
  if (const an_sql_result result = SQL_RemoteReceived(conn_, user_.name, received_);
      result != SQL_SUCCESS) {
    return result;
  }
  if (const an_sql_result result = SQL_Commit(conn_); result != SQL_SUCCESS) return result;
  RaiseReceived();
  return SQL_SUCCESS;
}

// Where a replay begins: the first message that ends after what has been committed, or at it while
// its transaction goes on.
MessageList::iterator RestartPoint(a_dbget_user& user) {
  return std::ranges::find_if(user.working, [&](const a_dbget_msg& msg) {
    return msg.id.last > user.received ||
           (msg.id.last == user.received && msg.type != MSG_OPERATIONS_WITH_COMMIT);
  });
}

int ApplyWorkingList(a_dbget_state& state, a_dbget_user& user, a_sql_connect& conn) {
  a_redo_pos received = kNoRedoPos;
  uint32_t restarts = 0;
  for (auto at = user.working.begin(); at != user.working.end();) {
    std::string_view content;
    if (const MSGRET read = state.msglayer->MessageContent(*at->message, content)) {
      state.msglayer->MessageUnlock(*at->message);
      (void)SQL_Close(conn);
      (void)SQL_Rollback(conn);
      return read;
    }
    MessageByID(state.message_rtn, msg::kReplApplyingMessage, user.name,
                msgid_to_string(state, at->resend, at->id));
    const an_sql_result result =
        process_dbget_msg(state, user, conn, *at, content, false, received);
    state.msglayer->MessageUnlock(*at->message);
    if (result == SQL_SUCCESS || result == SQL_ROLLBACK) {
      restarts = 0;
      ++at;
    } else if (result == SQL_RETRY) {
      user.suppress_grouping = true;
      (void)SQL_Close(conn);
      received = kNoRedoPos;
      if (SQL_Deadlock(conn) && restarts > 0) {
        for (uint32_t second = 0; second < std::min(restarts, kLongestDeadlockWait); ++second) {
          if (!UpdateGui(state, UPDATE_GUI_CHECK_SHUTDOWN)) return kApplyFailed;
          delay(1000);
        }
      }
      ++restarts;
      at = RestartPoint(user);
    } else if (result == SQL_CONN_DEAD) {
      return kFatalApply;
    } else {
      (void)SQL_Close(conn);
      (void)SQL_Rollback(conn);
      return kApplyFailed;
    }
  }
  return 0;
}

}  // namespace

an_sql_result process_dbget_msg(a_dbget_state& state, a_dbget_user& user, a_sql_connect& conn,
                                const a_dbget_msg& msg, std::string_view content, bool resend_only,
                                a_redo_pos& received) {
  return MessageApply(state, user, conn, msg, resend_only, received)
      .Run(content.substr(std::min(content.size(), kMessageHeaderSize)));
}

void process_dbget_user(a_dbget_state& state, a_busy_user& entry, int previous_ret) {
  a_dbget_user& user = *entry.user;
  a_sql_connect& conn = *entry.sqlconn;
  int result = previous_ret == kFatalApply ? kFatalApply : 0;
  if (result == 0) {
    const an_sql_result announced = SQL_RemoteUser(conn, user.name);
    if (announced == SQL_CONN_DEAD || announced == SQL_OUT_OF_MEMORY) {
      result = kFatalApply;
    } else if (announced != SQL_SUCCESS) {
      result = kApplyFailed;
    } else {
      result = ApplyWorkingList(state, user, conn);
    }
  }
  if (result == kFatalApply) {
    state.worker_fatal_error = true;
    user.working.clear();  // left in the link for the next run
  }
  for (a_dbget_msg& msg : user.working) {
    const MSGRET deleted = DropMessage(state, std::move(msg.message));
    if (result == 0) result = deleted;
  }
  user.working.clear();
  entry.ret = result;
}

}  // namespace admintool
