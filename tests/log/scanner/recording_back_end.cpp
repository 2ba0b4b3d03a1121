/*
 * Turns the scanner's calls into lines of text by two routes. Calls that stand alone are printed
 * at once through Note or Print; operations are written to the store of the current connection
 * through Append, and Output prints them when LogEndTransaction has that store put them out.
 * LogInit must come first, since it keeps the operation that Row reads and the function that the
 * stores output to, and LogSetConnection must supply a store before an operation arrives.
 */
#include "recording_back_end.h"

#include <cstdlib>

#include "base/text/ascii.h"
#include "storage/temp/stores/store.h"

namespace admintool::test {
namespace {

std::string Hex(std::string_view bytes) {
  std::string text;
  // The bytes are unsigned, so that one above 0x7F does not give a negative index; 0xE9 becomes
  // e9.
  for (const unsigned char byte : bytes) {
    text += {kLowerHexDigits[byte >> 4], kLowerHexDigits[byte & 0xF]};
  }
  return text;
}

}  // namespace

bool RecordingBackEnd::LogInit(a_scan_log& sinfo, a_log_operation& operation,
                               uint32_t verify_threshold, const UTCollation* collation) {
  // Kept by address, so Row and LogReplicateCallBegin see the values that it holds at the time of
  // each call.
  operation_ = &operation;
  output_ = [this](const a_output_data& piece) { return Output(piece); };
  if (sinfo.generate_reciprocals) reciprocal_ = RO_Init(sinfo.errorrtn, output_);
  return Note("Init", sinfo.version, sinfo.gen, sinfo.log_start_pos, sinfo.log_page_size,
              verify_threshold, collation != nullptr);
}

void RecordingBackEnd::LogFini() {
  RO_Fini(std::move(reciprocal_));
  Note("Fini");
}

// The scanner must hand back for each connection the data that it took for it.
void RecordingBackEnd::LogSetConnection(a_connection_id id, VStore* store, void* data) {
  // LogGetConnection gave out store_, so data is null or this same store.
  if (store == nullptr || (data != nullptr && data != store)) std::abort();
  store_ = store;
  Note("SetConnection", id, data != nullptr);
}

void RecordingBackEnd::LogRelease(bool selected, a_redo_pos pos) {
  store_ = nullptr;
  Note("Release", selected, pos);
}

// The position is printed at once, but the word Commit waits in the store behind the operations
// before it.
void RecordingBackEnd::LogCommit(a_redo_pos pos) {
  Note("CommitAt", pos);
  Store("Commit");
}

void RecordingBackEnd::LogEndTransaction(a_transaction_end action, a_redo_pos end,
                                         bool keep_offset) {
  Note("EndTransaction", action, end, keep_offset);
  // Any other action puts nothing out. The reset follows in both cases.
  if (action == LOG_STORE_AND_OUTPUT_TRANSACTION) {
    store_->filledStore();
    store_->outputStore(end, 0, output_);
  }
  store_->reset();
}

void RecordingBackEnd::LogUpdate(bool move, a_filter_type filter, bool /*selected*/,
                                 a_redo_pos /*pos*/) {
  Row(std::string(filter == OP_UNFILTERED ? "Unfiltered" : "") + (move ? "Move" : "Update"));
}

void RecordingBackEnd::LogUndo(uint32_t count) { store_->undoOperations(count); }

// Each place holder is announced as a table operation, as a row is, but has no text, and Output
// prints no line for it.
void RecordingBackEnd::LogAdjustUndo(uint32_t count) {
  if (notes_rows) Note("AdjustUndo", count);
  for (; count > 0; --count) {
    store_->tableOperation();
    store_->opInit(OP_PLACE_HOLDER, 0);
  }
}

void RecordingBackEnd::LogReplicateCallBegin(const a_log_proc& procedure, bool /*selected*/,
                                             a_redo_pos /*pos*/) {
  std::string line = "Call " + Show(procedure.creator_name) + "." + Show(procedure.proc_name);
  // The values come from the shared operation, not from procedure.
  for (const a_parm_value& value : operation_->parm_val_list) {
    line += " " + Show(value.ppd->parm_name) + "=" + Show(value.data);
  }
  Append(line);
}

void RecordingBackEnd::LogAudit(std::string_view text, bool in_connection) {
  if (in_connection && store_ == nullptr) std::abort();
  Note("Audit", in_connection, text);
}

void RecordingBackEnd::LogSyncScriptVersionChange(const an_sv_change_list& changes,
                                                  const a_sv_table_list& tables) {
  std::string line = "ScriptVersions";
  for (const a_table_id table : tables) line += " " + Show(table);
  for (const an_sv_change& change : changes) {
    line += " " + Show(change.sync_id) + ":" + change.old_ver.value_or("NULL") + ">" +
            change.new_ver.value_or("NULL");
  }
  Print(line);
}

void RecordingBackEnd::LogSyncTableDefinition(a_log_table& table) {
  std::string line = "Table " + Show(table.creator_name) + "." + Show(table.table_name);
  for (const a_log_column& column : table.column_list) {
    line += " " + Show(column.column_name) + ":" + Show(column.domain.domain_id) + ":" +
            Show(column.maxlength) + (column.where ? "k" : "") + (column.nullable ? "n" : "") +
            (column.included_in_sync ? "s" : "") + (column.char_len_semantics ? "c" : "");
  }
  for (const a_log_article& article : table.article_list) {
    line +=
        " [" + Show(article.pub_id) + " " + Show(article.where) + " " + Show(article.sub_by) + " ";
    // One digit per column of the table, in the order of the list above: 101 means that the
    // article has the first and third of three.
    for (const a_log_column& column : table.column_list) {
      line += article.HasColumn(column.column_nbr) ? '1' : '0';
    }
    line += "]";
  }
  Print(line);
}

std::string RecordingBackEnd::Show(const a_log_value& value) {
  if (value.is_null) return "NULL";
  std::string text = value.binary ? "0x" + Hex(value.data) : std::string(value.data);
  // Quotes go on before the suffixes, so a charset or bit length follows the closing quote.
  if (value.needs_quotes) text = value.identifier ? '"' + text + '"' : "'" + text + "'";
  if (value.nchar_charset != nullptr) text += std::string("/") + value.nchar_charset;
  if (value.bitstr_bitlength != 0) text += "/" + Show(value.bitstr_bitlength);
  return text;
}

std::string RecordingBackEnd::Show(const a_val_list& list) const {
  std::string text;
  for (const a_column_value& value : list) {
    text += (text.empty() ? "" : ",") + Show(value.cd->column_name) + "=";
    if (!value.is_blob || value.data.is_null) {
      text += value.is_blob ? "long:NULL" : Show(value.data);
      continue;
    }
    text += "long:";
    const bool found = store_->outputBlob(value.blob_id, [&](const a_output_data& piece) {
      // Pieces that start at 1048576 or later are left out of the line, but their length is
      // returned like that of the others.
      if (piece.blob_header.blob_offset < (1 << 20)) text += Hex(piece.text());
      return static_cast<int>(piece.length);
    });
    if (!found) std::abort();
  }
  return text;
}

void RecordingBackEnd::Row(const std::string& name) {
  const a_log_table& table = *operation_->td;
  std::string line = name + " " + Show(table.table_name) + (table.dv_replicate ? "*" : "");
  for (const a_log_article& article : table.article_list) {
    line += " [" + Show(article.type) + " " + Show(article.old_part_result) + " " +
            Show(article.part_result) + "]";
  }
  if (!operation_->orig_val_list.empty()) line += " old " + Show(operation_->orig_val_list);
  if (!operation_->new_val_list.empty()) line += " new " + Show(operation_->new_val_list);
  if (!operation_->verify_val_list.empty()) line += " verify " + Show(operation_->verify_val_list);
  // The line, for which Show may read blobs from the store, is complete before the new operation
  // begins.
  store_->tableOperation();
  Append(line);
}

void RecordingBackEnd::Print(const std::string& line) {
  print_("call " + line);
  // failing_call is matched without the prefix and after printing, so the failing call still
  // shows. An empty one would match every line.
  if (!failing_call.empty() && line.starts_with(failing_call)) _log_suicide(kScanOutputFailed);
}

void RecordingBackEnd::Append(const std::string& line) {
  store_->opInit(OP_NORMAL, 0);
  store_->write(line);
}

int RecordingBackEnd::Output(const a_output_data& piece) {
  entry_ += piece.text();
  // Pieces gather in entry_ until one is not continued: "Insert " and then "t" at commit position
  // 50 print "out 50 Insert t".
  if (!piece.is_continued && piece.op_type != OP_PLACE_HOLDER) {
    print_("out " + Show(piece.commit_pos) + " " + std::exchange(entry_, {}));
  }
  return static_cast<int>(piece.length);
}

}  // namespace admintool::test
