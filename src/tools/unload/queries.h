// Small services on top of the cursor layer that all steps use. An SQL error is fatal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/function_ref.h"
#include "locale/messages/output.h"
#include "sql/cursors/rows.h"
#include "tools/unload/unload_info.h"

namespace admintool::unload {

[[gnu::format(printf, 1, 2)]] std::string StringFormat(const char* format, ...);

// ---- Reading ----

using Value = std::optional<std::string>;
using Row = std::vector<Value>;

// Hands over what a fetch left out of a column of the current row, piece by piece.
void ReadRestOfField(a_cursor_state& cs, a_cursor_id cid, size_t colno,
                     FunctionRef<void(std::string_view piece)> take);

// For catalog queries: every row, with values of any length.
std::vector<Row> SelectRows(a_cursor_state& cs, ZString query, a_cursor_id cid = C_TEMP);
// The first value; nothing for NULL, and when there is no row.
Value SelectValue(a_cursor_state& cs, ZString query, a_cursor_id cid = C_TEMP);

inline std::string Text(const Value& value) { return value.value_or(""); }
int64_t Number(const Value& value, int64_t missing = 0);

// ---- The source's catalog ----

// Whether the query has a row.
bool TableCheck(an_unload_info& ui, ZString query);
// A null `owner` stands for any.
bool TableExists(an_unload_info& ui, const char* owner, std::string_view name);
bool ProcedureExists(an_unload_info& ui, std::string_view name);

// ---- Connection variables ----

void SetVariable(a_cursor_state& cs, std::string_view variable, std::string_view value);

// ---- Between the source connection's character set and the operating system's ----

// The label by which the source's server knows the latter.
const char* OsCharsetLabel(const an_unload_info& ui);
std::string ToOsCharset(an_unload_info& ui, std::string_view text);
std::string FromOsCharset(an_unload_info& ui, std::string_view text);

// MessageByID for texts that come from the source.
template <typename... Texts>
void UIMessageByID(an_unload_info& ui, MSG_CALLBACK callback, uint32_t id, const Texts&... texts) {
  MessageByID(callback, id, ToOsCharset(ui, texts)...);
}

}  // namespace admintool::unload
