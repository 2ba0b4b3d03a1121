// The INSERT, UPDATE and DELETE statements for the current row operation, with the variables in
// which their long values are built up.
#pragma once

#include <cstdint>
#include <string_view>

#include "log/scanner/operation.h"
#include "log/sql_writer/entry_writer.h"

namespace admintool::sql_writer {

// Whom a statement is for: the entries' type and id, and the article whose columns it is limited
// to.
struct StatementTarget {
  a_op_type type = OP_NORMAL;
  uint32_t id = 0;
  const a_log_article* article = nullptr;

  bool Covers(const a_column_value& value) const {
    return article == nullptr || article->HasColumn(value.cd->column_nbr);
  }
};

class RowStatements {
 public:
  // With `filtered` only the statements of some publications are wanted.
  RowStatements(EntryWriter& out, const a_scan_log& sinfo, const a_log_operation& operation,
                uint32_t verify_threshold, bool filtered);

  a_verify_mode verify() const { return verify_; }

  void log_insert(const StatementTarget& target);
  void log_update(const StatementTarget& target);
  void log_delete(const StatementTarget& target);

 private:
  enum a_log_op { LOGOP_INSERT, LOGOP_UPDATE, LOGOP_DELETE };
  using ValueTest = FunctionRef<bool(const a_column_value&)>;
  using ValueSource = FunctionRef<const a_column_value*(const a_column_value&)>;

  void Statement(a_log_op op, const StatementTarget& target, EntryWriter::Fill fill);
  void PutPublishedComment(a_log_op op, a_op_type type);

  void sql_blob_var(a_log_op op, const StatementTarget& target, bool create);
  void sql_create_blob(const a_column_value& value, const StatementTarget& target);
  void sql_build_blob(const a_column_value& value, const StatementTarget& target,
                      const a_output_data& piece);
  bool IsCompared(const a_column_value& old_value, const StatementTarget& target) const;

  void PutLists(std::string_view opening, const a_val_list& columns, ValueTest wanted,
                ValueSource source);
  void PutSetList(const StatementTarget& target);
  void PutVerifyLists(std::string_view opening, const StatementTarget& target,
                      const a_val_list& source);
  void PutWhereList(const StatementTarget& target);
  bool Identifies(const a_column_value& value, const StatementTarget& target) const;
  bool NamesFirstRow() const { return !operation_.td->primary_key && !ansi_sql_; }
  const a_val_list& OldValuesElseNew() const;
  void StartLine();
  void NewLine();

  EntryWriter& out_;
  a_log_bytes& text_;
  const a_log_operation& operation_;
  a_verify_mode verify_;
  uint32_t verify_threshold_;
  bool ansi_sql_;
  bool comment_triggers_;
  bool chronological_order_;
  bool debug_courion_;
  bool filtered_;
};

}  // namespace admintool::sql_writer
