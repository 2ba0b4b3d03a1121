/*
 * Turns the entries of the SQL back-end into script text or drops them. Control takes those that
 * restart or finish the file; the others must pass the source sets, if there are any, before
 * Dispatch picks their form. Comments and subscriber entries arrive ahead of their statement, so
 * held_comments_ and keep_ carry them over until a wanted statement writes the comments or a reset
 * clears both.
 */
#include "log/sql_writer/translate/script_output.h"

#include "log/sql_writer/sql_backend.h"
#include "log/sql_writer/value_writer.h"
#include "messages/log_output.h"

namespace admintool::translation {

ScriptOutput::ScriptOutput(ScriptFile& file, const a_scan_log& sinfo, const SourceSets* sets)
    : file_(file),
      sets_(sets),
      chronological_order_(sinfo.chronological_order),
      debug_courion_(sinfo.debug_courion),
      omit_comments_(sinfo.omit_comments),
      filter_by_pub_(!sinfo.include_publications.empty()) {}

int ScriptOutput::OutputToFile(const a_output_data& data) {
  if (!Control(data) && (sets_ == nullptr || sets_->Passes(data))) Dispatch(data);
  // The full length is returned even for an entry that was dropped, so the caller sees it as
  // taken.
  return static_cast<int>(data.length);
}

// The entries that act on the file itself, whatever their source. False for any other.
bool ScriptOutput::Control(const a_output_data& data) {
  switch (data.op_type) {
    case OP_FINI:
      file_.EndAside(/*restore=*/data.length != 0);
      return true;
    case OP_TRUNCATE_OUTPUT:
      file_.Truncate();
      break;
    case OP_RENAME_OUTPUT:
      file_.SetAside();
      break;
    default:
      return false;
  }
  // The restarted script no longer has the warning that WriteWarnings put at its top, so it is
  // written again.
  if (chronological_order_) file_.WriteWarning(msg::kChronologicalWarning);
  return true;
}

void ScriptOutput::Dispatch(const a_output_data& data) {
  switch (data.op_type) {
    case OP_COMMENT:
    case OP_AUDIT:
      return Comment(data);
    case OP_NORMAL:
    case OP_REMOTE:
    case OP_OLD:
    case OP_NEW:
      if (!IsWanted(data.op_type)) return;
      // A written old or new statement uses up the original mark. An OP_NORMAL or OP_REMOTE that
      // follows before the next reset is then not wanted on the strength of that mark.
      if (data.op_type == OP_OLD || data.op_type == OP_NEW) keep_.original = false;
      WriteHeldComments();
      return WriteStatement(data);
    case OP_SUBSCRIBE:
    case OP_SUBSCRIBE_BY:
      return Subscribers(data, keep_.original);
    case OP_OLD_SUBSCRIBE:
    case OP_OLD_SUBSCRIBE_BY:
      return Subscribers(data, keep_.next_old);
    case OP_NEW_SUBSCRIBE:
    case OP_NEW_SUBSCRIBE_BY:
      return Subscribers(data, keep_.next_new);
    case OP_CONNECT:
      WritePrefix(data, "SETUSER WITH OPTION ");
      return WriteStatement(data);
    case OP_DISCONNECT:
      return file_.Write("SETUSER\ngo\n");
    case OP_SQL:
      if (data.id == kSqlHidden || data.id == kSqlRemoteOnly) return;
      WriteHeldComments();
      return WriteStatement(data);
    case OP_COMMIT:
    case OP_START_SYNC:
    case OP_STOP_SYNC:
    case OP_GENERIC_OP:
      return WriteStatement(data);
    case OP_CALL:
      WritePrefix(data, "--");
      return file_.Write(data.text());
    case OP_RESET:
    case OP_RESET_PUB_INFO:
      // Marks and held comments go together: a comment left over from an unwanted statement would
      // otherwise appear above the next wanted one.
      keep_ = {};
      return held_comments_.clear();
    default:
      return;
  }
}

void ScriptOutput::Comment(const a_output_data& data) {
  if (!filter_by_pub_) return file_.Write(data.text());
  if (data.id == kNoSysNum || (sets_ != nullptr && sets_->HasSite(data.id))) {
    held_comments_ += data.text();
  }
}

// The subscribe-by value ends the comment line that the back-end has begun.
void ScriptOutput::Subscribers(const a_output_data& data, bool& keep) {
  // Set before the debug test, because IsWanted needs the mark even when the subscribers
  // themselves are not shown.
  keep = true;
  if (!debug_courion_) return;
  a_log_bytes line({});
  // Put on the first piece alone; on a later one it would land in the middle of the line.
  if (omit_comments_ && !data.was_continued) line.Put("--");
  line.PutCommentText(data.text());
  if (!data.is_continued) line.Put('\n');
  held_comments_ += line.Take();
  if (!filter_by_pub_) WriteHeldComments();
}

// The answer holds until the next reset, and so for a statement's variables and all its pieces.
bool ScriptOutput::IsWanted(a_op_type statement_type) const {
  if (!filter_by_pub_) return statement_type == OP_NORMAL || debug_courion_;
  // An old or new statement is wanted when just its own side was named. If both sides were named,
  // the original statement covers them, so OP_OLD and OP_NEW are both refused and OP_NORMAL is
  // taken.
  if (statement_type == OP_OLD) return keep_.next_old && !keep_.next_new;
  if (statement_type == OP_NEW) return keep_.next_new && !keep_.next_old;
  return keep_.original || (keep_.next_old && keep_.next_new);
}

void ScriptOutput::WriteHeldComments() {
  if (held_comments_.empty()) return;
  file_.Write(held_comments_);
  held_comments_.clear();
}

void ScriptOutput::WritePrefix(const a_output_data& data, std::string_view prefix) {
  if (!data.was_continued) file_.Write(prefix);
}

void ScriptOutput::WriteStatement(const a_output_data& data) {
  if (data.length == 0) return;
  file_.Write(data.text());
  // The terminator waits for the last piece: a statement in three pieces gets one after the third,
  // not three.
  if (data.is_continued) return;
  file_.Write(chronological_order_ || data.op_type == OP_REMOTE ? "\n" : "\ngo\n");
}

}  // namespace admintool::translation
