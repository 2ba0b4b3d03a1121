// The one place that decides how a value from the log is written as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text/char_stepper.h"
#include "log/scanner/operation.h"

namespace admintool {

class VStore;

struct ValueStyle {
  bool expand_nl = false;     // the line ends of logged SQL become line feeds
  bool comment_nl = false;    // "--" follows every line end
  bool escape_chars = false;  // strings have backslash escapes; otherwise only quotes are doubled
  bool log_nchar_as_binary = false;
  const CharStepper* collation = nullptr;  // null for the operating system's character set
};

// Collects the text of one store entry.
class a_log_bytes {
 public:
  explicit a_log_bytes(const ValueStyle& style) : style_(style) {}

  void LB_SetCommentNL(bool on) { style_.comment_nl = on; }

  // Each hands the text over and starts afresh.
  void FlushTo(VStore& store);
  std::string Take();

  void Clear();

  size_t line_length() const { return text_.size() - line_start_; }

  void Put(std::string_view text) { text_ += text; }
  void Put(char c) { text_ += c; }

  // Padded with zeros to `width`.
  void PutDecimal(uint64_t number, size_t width = 0);
  void PutHex(uint64_t number, size_t width, std::string_view digits);

  // Between two `quote` characters, which are doubled inside.
  void PutQuoted(std::string_view text, char quote);

  // Outside text within a comment, every further line of which stays a comment.
  void PutCommentText(std::string_view text);

  void LB_LogNL();
  void LB_LogQuote(bool identifier) { Put(identifier ? '"' : '\''); }
  void LB_LogBinary(std::string_view bytes);

  // The body of a quoted string, with escapes. A character that is cut off at the end of `bytes`
  // is escaped, and so is the rest of it at the start of the next call unless EndString intervenes.
  // Unlike QuoteLiteral (sql/quoting.h), which sees a whole value, this takes a long value in
  // pieces, so its rules for multibyte characters are its own.
  void LB_LogBuffer(std::string_view bytes, bool identifier);
  void EndString() { hex_bytes_carry_forward_ = 0; }

  // Nothing for a null value.
  void LB_LogValueString(const a_log_value& value);

  // "NULL" for a null or missing value. A long value is taken from its variable.
  void LB_LogColValue(const a_column_value* value);
  void LB_LogVar(uint32_t column_nbr, a_val_id val_id);

  // SQL text from the log.
  void LB_LogSQL(const a_log_value& text);
  void LB_LogValueNL(std::string_view text);

 private:
  template <typename PutBytes>
  void PutConverted(uint32_t bit_length, const char* nchar_charset, PutBytes put_bytes);
  void PutEscaped(std::string_view bytes);

  ValueStyle style_;
  std::string text_;
  size_t line_start_ = 0;
  size_t hex_bytes_carry_forward_ = 0;
};

}  // namespace admintool
