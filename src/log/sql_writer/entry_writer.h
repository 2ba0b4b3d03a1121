// What all operations of the SQL back-end share: the current connection's store, and the forms of
// entries, comments and names.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/function_ref.h"
#include "base/text/redo_pos.h"
#include "log/source/scan_log.h"
#include "log/sql_writer/value_writer.h"
#include "storage/temp/stores/store.h"

namespace admintool::sql_writer {

class EntryWriter {
 public:
  // Appends to text().
  using Fill = FunctionRef<void()>;

  EntryWriter(const a_scan_log& sinfo, const CharStepper* collation);

  void SetConnection(a_connection_id conn_id, VStore* store);
  void SetOperationPos(a_redo_pos pos) { op_offset_ = pos; }

  a_connection_id conn_id() const { return conn_id_; }
  bool has_store() const { return store_ != nullptr; }
  bool omits_comments() const { return omit_comments_; }
  a_log_bytes& text() { return text_; }

  // Only a corrupt log has operations outside any connection.
  VStore& store() const;

  void Entry(a_op_type type, uint32_t id, Fill fill);
  void Entry(a_op_type type, uint32_t id, std::string_view text = {});

  // The entries made by `write` keep their order in a reverse replay.
  void Group(FunctionRef<void()> write);

  // "--WORD-connection-position" and the `rest`, unless comments are omitted. CommentLine ends the
  // line.
  void Comment(std::string_view word, uint32_t id, Fill rest);
  void CommentLine(std::string_view word, Fill rest);
  void CommentLine(std::string_view word);

  void PutCommentHeader(std::string_view word, a_connection_id conn_id);
  void PutNumber(uint32_t user_or_publication);  // as a further field of a comment
  void PutPosition(a_redo_pos pos);
  void PutName(const a_log_value& name);
  void PutOwnedName(const a_log_value& owner, const a_log_value& name);
  void PutTable(const a_log_table& table);
  void PutLiteral(std::string_view value);

  // The value in its SQL form, within a comment.
  void PutCommentValue(const a_log_value& value);

 private:
  bool omit_comments_;
  bool qualify_owners_;
  bool quote_all_identifiers_;
  a_redo_pos_format csinfo_;
  a_redo_pos op_offset_ = 0;
  a_connection_id conn_id_ = 0;
  VStore* store_ = nullptr;
  a_log_bytes text_;
};

}  // namespace admintool::sql_writer
