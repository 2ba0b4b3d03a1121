/*
 * Builds the SQL text of one row operation and hands it to the entry writer. The three public
 * methods pass their text as a callback to Statement, which writes the entries around it:
 * variables for long values are created and filled in chunks first, and dropped after the
 * statement. The target's article, the verify mode and the columns that identify the row decide
 * which columns appear. The operation is held by reference, so its value lists must be complete
 * before a call and stay unchanged during it.
 */
#include "log/sql_writer/row_statements.h"

#include <array>
#include <utility>

namespace admintool::sql_writer {
namespace {

// Applies to lists of column names alone; SET and WHERE put each column on a line of its own.
constexpr size_t kLineWidth = 80;
constexpr std::string_view kIndent = "      ";
constexpr size_t kMaxChunk = 4000;

bool IsLongValue(const a_column_value& value) { return value.is_blob && !value.data.is_null; }

}  // namespace

// With debug_courion, the scan's verify mode and the caller's threshold give way to
// VERIFY_MODIFIED and the largest threshold, so that a column's length hardly matters.
RowStatements::RowStatements(EntryWriter& out, const a_scan_log& sinfo,
                             const a_log_operation& operation, uint32_t verify_threshold,
                             bool filtered)
    : out_(out),
      text_(out.text()),
      operation_(operation),
      verify_(sinfo.debug_courion ? VERIFY_MODIFIED : sinfo.verify),
      verify_threshold_(sinfo.debug_courion ? UINT32_MAX : verify_threshold),
      ansi_sql_(sinfo.ansi_sql),
      comment_triggers_(sinfo.comment_trigger_trans && !sinfo.include_trigger_trans),
      chronological_order_(sinfo.chronological_order),
      debug_courion_(sinfo.debug_courion),
      filtered_(filtered) {}

// After an update the row consists of its old values, overlaid with the new ones.
void RowStatements::log_insert(const StatementTarget& target) {
  // Old values, when there are any, decide which columns are listed, and a new value wins for its
  // column. Old values 1 and 'a' with a new 'b' for the second column give VALUES (1,'b').
  Statement(LOGOP_INSERT, target, [&] {
    text_.Put("INSERT INTO ");
    out_.PutTable(*operation_.td);
    PutLists(
        "(", OldValuesElseNew(), [&](const a_column_value& value) { return target.Covers(value); },
        [&](const a_column_value& value) {
          const a_column_value* changed = operation_.new_val_list.Find(value.cd->column_nbr);
          return changed != nullptr ? changed : &value;
        });
  });
}

void RowStatements::log_update(const StatementTarget& target) {
  Statement(LOGOP_UPDATE, target, [&] {
    // Without a primary key, several rows may match the WHERE clause, and FIRST limits the
    // statement to one of them. It is left out for ansi_sql.
    text_.Put(NamesFirstRow() ? "UPDATE FIRST " : "UPDATE ");
    out_.PutTable(*operation_.td);
    PutSetList(target);
    if (verify_ != VERIFY_NONE) {
      const a_val_list& given = operation_.verify_val_list;
      PutVerifyLists("\nVERIFY (", target, given.empty() ? operation_.orig_val_list : given);
    }
    PutWhereList(target);
    // FOUND lists the old values even when verification is off. The empty target has no article,
    // so the list is not cut down to the article's columns.
    if (target.type == OP_REPORT_CONFLICT) {
      PutVerifyLists("\n FOUND (", {}, operation_.orig_val_list);
    }
  });
}

void RowStatements::log_delete(const StatementTarget& target) {
  Statement(LOGOP_DELETE, target, [&] {
    text_.Put(NamesFirstRow() ? "DELETE FIRST FROM " : "DELETE FROM ");
    out_.PutTable(*operation_.td);
    PutWhereList(target);
  });
}

// The entries that surround the text of every statement.
void RowStatements::Statement(a_log_op op, const StatementTarget& target, EntryWriter::Fill fill) {
  // Indexed by a_log_op, so the words must stay in the order of that enum.
  constexpr std::array<std::string_view, LOGOP_DELETE + 1> kWords = {"INSERT", "UPDATE", "DELETE"};
  const a_op_type type = target.type;
  if (type == OP_NORMAL) out_.CommentLine(kWords[op]);
  sql_blob_var(op, target, true);
  if (op == LOGOP_UPDATE) out_.Entry(OP_UPDATE, target.id);

  if (debug_courion_) PutPublishedComment(op, type);
  out_.Entry(type, target.id, [&] {
    StartLine();
    fill();
  });
  // Restores the setting that PutPublishedComment may have turned on for this statement, or it
  // would carry over into the next.
  text_.LB_SetCommentNL(chronological_order_);

  sql_blob_var(op, target, false);
  // An update of type OP_REMOTE is followed by OP_RESET, while a delete needs OP_DELETE for that.
  // Other types, such as OP_NEW and OP_OLD, get none.
  if (type == OP_NORMAL || type == (op == LOGOP_DELETE ? OP_DELETE : OP_REMOTE)) {
    out_.Entry(OP_RESET, target.id);
  }
}

// Introduces a statement that is shown for what replication would send, and is not to be run.
void RowStatements::PutPublishedComment(a_log_op op, a_op_type type) {
  if (!filtered_ && type != OP_NORMAL) text_.LB_SetCommentNL(true);
  if (op == LOGOP_INSERT && type == OP_REMOTE) out_.CommentLine("PUBLISHED_SQL");
  if (op == LOGOP_INSERT && type == OP_NEW) out_.CommentLine("NEW");
  if (op == LOGOP_DELETE && type == OP_OLD) out_.CommentLine("OLD");
}

// Creates and fills, or drops, the variables of the long values that the statement uses.
void RowStatements::sql_blob_var(a_log_op op, const StatementTarget& target, bool create) {
  // Creating and dropping go through the same tests, so each variable that is created is also
  // dropped. Null values have no variable.
  const auto for_each = [&](const a_val_list& list, auto used) {
    for (const a_column_value& value : list) {
      if (!IsLongValue(value) || !used(value)) continue;
      if (create) {
        sql_create_blob(value, target);
        continue;
      }
      out_.Entry(target.type, target.id, [&] {
        text_.Put("DROP VARIABLE ");
        text_.LB_LogVar(value.cd->column_nbr, value.val_id);
      });
    }
  };
  const auto covered = [&](const a_column_value& value) { return target.Covers(value); };
  // A delete is left out here because OldValuesElseNew may return the new values below, which
  // would then be handled twice.
  if (op != LOGOP_DELETE) for_each(operation_.new_val_list, covered);
  for_each(op == LOGOP_DELETE ? OldValuesElseNew() : operation_.orig_val_list,
           [&](const a_column_value& value) {
             return op == LOGOP_INSERT ? covered(value) : IsCompared(value, target);
           });
  for_each(operation_.verify_val_list, covered);
}

void RowStatements::sql_create_blob(const a_column_value& value, const StatementTarget& target) {
  out_.Entry(target.type, target.id, [&] {
    text_.Put("CREATE VARIABLE ");
    text_.LB_LogVar(value.cd->column_nbr, value.val_id);
    text_.Put(value.cd->is_binary ? " LONG BINARY" : " LONG VARCHAR");
  });
  out_.store().outputBlob(value.blob_id, [&](const a_output_data& piece) {
    sql_build_blob(value, target, piece);
    return static_cast<int>(piece.length);
  });
  text_.EndString();
}

void RowStatements::sql_build_blob(const a_column_value& value, const StatementTarget& target,
                                   const a_output_data& piece) {
  // An empty value is set too, or its variable would stay NULL.
  for (size_t at = 0; at == 0 || at < piece.length; at += kMaxChunk) {
    out_.Entry(target.type, target.id, [&] {
      text_.Put("SET ");
      text_.LB_LogVar(value.cd->column_nbr, value.val_id);
      text_.Put(" = ");
      // The first chunk of the whole value assigns; every later one appends to what the variable
      // already holds, so the chunks must be written in order.
      if (piece.was_continued || at > 0) {
        text_.LB_LogVar(value.cd->column_nbr, value.val_id);
        text_.Put(" || ");
      }
      const std::string_view chunk = piece.text().substr(at, kMaxChunk);
      if (value.cd->is_binary) return text_.LB_LogBinary(chunk);
      text_.LB_LogQuote(false);
      text_.LB_LogBuffer(chunk, false);
      text_.LB_LogQuote(false);
    });
  }
}

bool RowStatements::IsCompared(const a_column_value& old_value,
                               const StatementTarget& target) const {
  // Tested before the article, since a primary key column is compared even when the article lacks
  // it.
  if (Identifies(old_value, target)) return true;
  if (!target.Covers(old_value)) return false;
  return verify_ == VERIFY_ALL ||
         (verify_ == VERIFY_MODIFIED && old_value.cd->maxlength <= verify_threshold_ &&
          operation_.new_val_list.Find(old_value.cd->column_nbr) != nullptr);
}

// The names of the wanted columns and then their values; nothing when none is wanted.
void RowStatements::PutLists(std::string_view opening, const a_val_list& columns, ValueTest wanted,
                             ValueSource source) {
  // The list is walked twice, for names and for values, so the test must give the same answers
  // both times or the two would no longer line up.
  bool any = false;
  for (const a_column_value& value : columns) {
    if (!wanted(value)) continue;
    text_.Put(any ? "," : opening);
    any = true;
    const a_log_value& name = value.cd->column_name;
    // The comma is already written and ends the old line. At length 70, a name of 8 characters
    // still fits (80), and one of 9 moves to the next line (81).
    if (text_.line_length() + name.data.size() + 2 > kLineWidth) {
      NewLine();
      text_.Put(kIndent);
    }
    out_.PutName(name);
  }
  if (!any) return;
  text_.Put(')');
  NewLine();

  text_.Put("VALUES ");
  char separator = '(';
  for (const a_column_value& value : columns) {
    if (!wanted(value)) continue;
    text_.Put(std::exchange(separator, ','));
    text_.LB_LogColValue(source(value));
  }
  text_.Put(')');
}

// The target needs at least one new value that it covers, because SET is written together with the
// first assignment.
void RowStatements::PutSetList(const StatementTarget& target) {
  bool any = false;
  for (const a_column_value& value : operation_.new_val_list) {
    if (!target.Covers(value)) continue;
    if (any) text_.Put(',');
    NewLine();
    text_.Put(any ? kIndent : "   SET");
    any = true;
    text_.Put(' ');
    out_.PutName(value.cd->column_name);
    text_.Put('=');
    text_.LB_LogColValue(&value);
  }
}

void RowStatements::PutVerifyLists(std::string_view opening, const StatementTarget& target,
                                   const a_val_list& source) {
  PutLists(
      opening, verify_ == VERIFY_MODIFIED ? operation_.new_val_list : OldValuesElseNew(),
      [&](const a_column_value& value) {
        // Columns marked where are left out because the WHERE clause compares them already.
        return target.Covers(value) && !value.cd->where && value.cd->maxlength < verify_threshold_;
      },
      [&](const a_column_value& value) { return source.Find(value.cd->column_nbr); });
}

void RowStatements::PutWhereList(const StatementTarget& target) {
  // Both words are seven characters wide, which keeps the conditions aligned.
  std::string_view conjunction = " WHERE ";
  for (const a_column_value& value : OldValuesElseNew()) {
    if (!Identifies(value, target)) continue;
    NewLine();
    text_.Put(std::exchange(conjunction, "   AND "));
    out_.PutName(value.cd->column_name);
    // In SQL a comparison with NULL by an equals sign is not true for any row, so null needs its
    // own form.
    if (value.data.is_null) {
      text_.Put(" IS NULL");
    } else {
      text_.Put('=');
      text_.LB_LogColValue(&value);
    }
  }
}

// A key is never cut down to an article, since part of it would find other rows as well. Without a
// key, the row is known by the columns that the receiver has.
bool RowStatements::Identifies(const a_column_value& value, const StatementTarget& target) const {
  // With a primary key on column 1, an article that has just columns 2 and 3 still gets column 1
  // in its WHERE clause.
  return value.cd->where && (operation_.td->primary_key || target.Covers(value));
}

const a_val_list& RowStatements::OldValuesElseNew() const {
  return operation_.orig_val_list.empty() ? operation_.new_val_list : operation_.orig_val_list;
}

void RowStatements::StartLine() {
  if (comment_triggers_ && out_.store().insideTrigger()) text_.Put("-- ");
}

// An SQL line comment ends with its line, so breaks inside a statement must come through here;
// otherwise the rest of a commented trigger statement would be live SQL.
void RowStatements::NewLine() {
  text_.LB_LogNL();
  StartLine();
}

}  // namespace admintool::sql_writer
