#include "tools/unload/queries.h"

#include <cstdarg>
#include <cstdio>

#include "base/text/ascii.h"
#include "base/text/number.h"
#include "locale/charset/ut_locale.h"
#include "sql/cursors/properties.h"
#include "sql/quoting.h"

namespace admintool::unload {
namespace {

constexpr size_t kPieceSize = 32760;

Value WholeField(a_cursor_state& cs, a_cursor_id cid, size_t colno) {
  if (IsNullField(cs, cid, colno)) return std::nullopt;
  std::string value(VCField(cs, cid, colno));
  ReadRestOfField(cs, cid, colno, [&](std::string_view piece) { value += piece; });
  return value;
}

std::string Convert(an_unload_info& ui, std::string_view text, std::string_view to,
                    std::string_view from) {
  if (isAscii7(text.data(), text.size()) || to.empty() || from.empty()) return std::string(text);
  return CharSetConvert(*ui.cs, text, to, from);
}

}  // namespace

std::string StringFormat(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);

  std::string text(std::max(length, 0), '\0');
  va_start(arguments, format);
  (void)std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  va_end(arguments);
  return text;
}

void ReadRestOfField(a_cursor_state& cs, a_cursor_id cid, size_t colno,
                     FunctionRef<void(std::string_view piece)> take) {
  if (!IsTruncField(cs, cid, colno)) return;
  for (size_t offset = VCField(cs, cid, colno).size();;) {
    const std::string_view piece = GetData(cs, cid, colno + 1, offset, kPieceSize);
    if (piece.empty()) return;
    offset += piece.size();
    take(piece);
  }
}

std::vector<Row> SelectRows(a_cursor_state& cs, ZString query, a_cursor_id cid) {
  std::vector<Row> rows;
  OpenCursor(cs, cid, query);
  while (NextRow(cs, cid)) {
    Row& row = rows.emplace_back();
    for (size_t i = 0; i < NBFields(cs, cid); ++i) row.push_back(WholeField(cs, cid, i));
  }
  CloseCursor(cs, cid);
  return rows;
}

Value SelectValue(a_cursor_state& cs, ZString query, a_cursor_id cid) {
  OpenCursor(cs, cid, query);
  Value value = NextRow(cs, cid) ? WholeField(cs, cid, 0) : std::nullopt;
  CloseCursor(cs, cid);
  return value;
}

int64_t Number(const Value& value, int64_t missing) {
  constexpr int kDecimal = 10;
  return value ? strtoi64(value->c_str(), nullptr, kDecimal) : missing;
}

bool TableCheck(an_unload_info& ui, ZString query) {
  OpenCursor(*ui.cs, C_TEMP, query);
  const bool found = NextRow(*ui.cs, C_TEMP);
  CloseCursor(*ui.cs, C_TEMP);
  return found;
}

bool TableExists(an_unload_info& ui, const char* owner, std::string_view name) {
  if (owner == nullptr) {
    return TableCheck(ui, "select 1 from SYS.SYSTABLE where table_name = " + QuoteLiteral(name));
  }
  return TableCheck(ui, "select 1 from SYS.SYSCATALOG where tname = " + QuoteLiteral(name) +
                            " and creator = " + QuoteLiteral(owner));
}

bool ProcedureExists(an_unload_info& ui, std::string_view name) {
  return TableCheck(ui, "select 1 from SYS.SYSPROCEDURE where proc_name = " + QuoteLiteral(name));
}

void SetVariable(a_cursor_state& cs, std::string_view variable, std::string_view value) {
  std::string statement = "set " + std::string(variable) + " = " + QuoteLiteral(value);
  const ScopedWipe wipe(statement);
  ExecImmediate(cs, statement);
}

const char* OsCharsetLabel(const an_unload_info& ui) {
  return CharsetInfo::safe_label(Locale.OSCharset(),
                                 ui.old_format ? label_standard::kHbx : label_standard::kOrv);
}

std::string ToOsCharset(an_unload_info& ui, std::string_view text) {
  return Convert(ui, text, OsCharsetLabel(ui), ui.cs->charset);
}

std::string FromOsCharset(an_unload_info& ui, std::string_view text) {
  return Convert(ui, text, ui.cs->charset, OsCharsetLabel(ui));
}

}  // namespace admintool::unload
