// What a handle can learn about its server, database and connection.
#pragma once

#include <admintool/sysinfo.h>

#include <optional>
#include <string>
#include <string_view>

#include "sql/cursors/cursor_state.h"

namespace admintool {

enum a_property_id {
  PROPERTY_ENGINE = 0,
  PROPERTY_DATABASE = 1,
  PROPERTY_EXTENDED_DATABASE = 2,
  PROPERTY_CONNECTION = 3,
};

// Nothing for NULL; an error is fatal. With a `charset`, the value comes in that character set.
// `ext_parm` is the argument of an extended property.
std::optional<std::string> GetDBProperty(a_cursor_state& cs, a_property_id scope,
                                         std::string_view property, const char* charset = nullptr,
                                         const char* ext_parm = nullptr);
// Into a buffer. False if the value is NULL or does not fit with its terminator.
bool get_property(a_cursor_state& cs, a_property_id scope, std::string_view name, char* buffer,
                  size_t len);
std::optional<std::string> GetDBCharset(a_cursor_state& cs);
std::optional<std::string> GetConnCharset(a_cursor_state& cs);

// Switches the connection's character set. `old_cs`, if given, receives the one before.
bool ChangeCharset(a_cursor_state& cs, ZString new_cs, std::string* old_cs = nullptr);
void SetNCharCharset(a_cursor_state& cs, ZString charset);

// Has the server convert `str`. What it cannot convert comes back unchanged.
std::string CharSetConvert(a_cursor_state& cs, std::string_view str, std::string_view destcharset,
                           std::string_view srccharset);

// The character set that holds all of a table's text: UTF-8 if it has NCHAR columns, else the
// database's, by the label of the standard `authority` if one is given. An error is fatal.
std::string GetTableCharset(a_cursor_state& cs, std::string_view owner, std::string_view table,
                            const char* authority);
// An error is reported, and gives false.
bool TableHasNCharColumns(a_cursor_state& cs, std::string_view owner, std::string_view table);

// An error is fatal.
bool IsTableEmpty(a_cursor_state& cs, std::string_view user_name, std::string_view table_name);

// An error is reported, and leaves `valid_data` clear. False also for a collation label that does
// not fit, which leaves `default_collation` as it was.
bool GetDBInfo(a_cursor_state& cs, a_sysinfo& sysinfo);

// The server's major version; 0 after an error, which is not reported.
int GetEngineVersion(a_cursor_state& cs);

}  // namespace admintool
