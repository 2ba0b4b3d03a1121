// The text of the log transfer language's row, long-value and procedure commands, without the
// prefix that every command has.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "log/scanner/operation.h"
#include "log/source/scan_log.h"
#include "log/sql_writer/value_writer.h"
#include "log/transfer/utf16_converter.h"

namespace admintool::ltl {

// Part of a long value.
struct BlobChunk {
  std::string_view bytes;
  a_blob_header header;  // with the chunk's own offset
  bool last;
};

// Appends to `text` what the model's current operation calls for.
class CommandText {
 public:
  CommandText(a_log_bytes& text, const a_scan_log& sinfo, const a_log_operation& operation);

  void Insert();
  void Delete();

  // The update itself, or with a `call` the procedure that stands for it.
  void Update(std::string_view call);

  void WriteText(const a_column_value& value, const BlobChunk& chunk);

  // The procedure's name and arguments.
  void Call(const a_log_proc& procedure);

 private:
  // How a long value, which is never part of a row command, is announced there.
  enum TextStatus {
    TEXTSTATUS_INSERT,
    TEXTSTATUS_AFTER_UPDATE,
    TEXTSTATUS_BEFORE_UPDATE,
    TEXTSTATUS_MODIFY,
    TEXTSTATUS_NO_MODIFY,
  };

  static std::string_view LongValueWord(const a_column_value& value, TextStatus status);
  void StartRowCommand(std::string_view function);
  void StartImage(std::string_view which);
  void PutColumn(const a_column_value& value, TextStatus status);
  void ltm_add_expr(const a_column_value& value, TextStatus status);
  std::string TableName() const;

  a_log_bytes& text_;
  const a_log_operation& operation_;
  bool qualify_owners_;
  bool whole_after_images_;
  bool image_is_empty_ = true;
  Utf16Converter utf16_;
};

}  // namespace admintool::ltl
