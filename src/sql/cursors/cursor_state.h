// The handle through which an unload or a reload reaches its database.
//
// An SQL error ends such an operation at once. So whatever is called "fatal" here and in the other
// headers of this folder reports the error and leaves through suicide(1), and needs an exit frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/types.h"
#include "sql/client/connection.h"

namespace admintool {

// Each can hold one open cursor at a time.
enum a_cursor_id {
  C_TEMP,
  C_TABLELIST,
  C_TABLES,
  C_TABLEDATA,
  C_DBSPACES,
  C_PAGECOUNTS,
  C_COLLATION,
  C_COLLATIONMAPPINGS,
  C_LONGDEFN,
  C_COLUMNS,
  C_REMOTE,
  NUM_CURSOR_IDS
};

struct a_cursor_slot {
  sql::Cursor cursor;
  sql::Descriptor sqlda;  // the column buffers; after WideFetch those of several rows
  size_t columns = 0;
};

// It belongs to one thread. Destroying it closes its cursors and disconnects.
struct a_cursor_state {
  a_cursor_state() = default;
  ~a_cursor_state();

  std::string string_connect;
  MSG_CALLBACK errorrtn = nullptr;
  MSG_CALLBACK msgrtn = nullptr;
  sql::Connection connection;
  sql::Descriptor sqlda;              // one variable, for the pieces of long values
  bool cursor_isolation_set = false;  // cursors are opened with `cursor_isolation_level`
  uint16_t cursor_isolation_level = 0;
  bool debug = false;  // statements are echoed to `msgrtn`, without keys and passwords
  std::array<a_cursor_slot, NUM_CURSOR_IDS> cursor;
  std::string charset;  // the connection's; empty until known
};

using CursorStatePtr = std::unique_ptr<a_cursor_state>;

// ---- Connecting ----

struct ConnectRules {
  // If false, a connection that fails gives an unconnected handle in place of a report and null.
  bool report_error = true;
  an_sql_code* fail = nullptr;  // receives the code of that failure
  bool ignore_flagger = false;  // see tools_string_connect
};

// From now on, the server messages of all handles go to this `msgrtn`.
CursorStatePtr doInitCursorState(MSG_CALLBACK errorrtn, MSG_CALLBACK msgrtn, bool debug,
                                 std::string_view connectstring, const ConnectRules& rules);

// With the callbacks and the `debug` bit of an unload's record, or of a synchronization's.
template <typename Record>
CursorStatePtr InitCursorState(const Record& uinfo, std::string_view connectstring,
                               const ConnectRules& rules = {}) {
  return doInitCursorState(uinfo.errorrtn, uinfo.msgrtn, uinfo.debug, connectstring, rules);
}
template <typename Record>
CursorStatePtr InitCursorStateDbsync(const Record& uinfo, std::string_view connectstring) {
  return InitCursorState(uinfo, connectstring);
}

// Adds a connection, which becomes current and gets the handle's character set. Reports a failure.
bool ChangeConnection(a_cursor_state& cs, ZString connectstring, bool ignore_flagger);

// These leave `cs` null, and ignore one that is. The second is for an unconnected handle.
void FiniCursorState(CursorStatePtr& cs);
void FiniErrorCursorState(CursorStatePtr& cs, bool report_error);

inline const std::string& GetDBConnectString(const a_cursor_state& cs) { return cs.string_connect; }

// Stops and resumes the delivery of the server's messages.
void SetCursorQuiet(a_cursor_state& cs);
void ResetCursorQuiet(a_cursor_state& cs);

// May be called from another thread.
void CancelDBRequest(a_cursor_state& cs);

// The outcome is in GetSQLState.
void DBStartDatabase(a_cursor_state& cs, ZString connectstring);
void DBStopDatabase(a_cursor_state& cs, ZString connectstring);
bool DBStopEngine(a_cursor_state& cs, ZString connectstring);

// ---- Statements ----

// An error is fatal. True only if there was not even a warning. Warnings are reported, except for
// "no row" and "option unchanged".
bool ExecImmediate(a_cursor_state& cs, ZString stmt);
// The same, but never fatal, and silent unless `display_error` is set.
bool ExecImmediateNoSuicide(a_cursor_state& cs, ZString stmt, bool display_error);

// An error is fatal.
void DoCommit(a_cursor_state& cs);

// Not checked.
void SetCursorIsolationLevel(a_cursor_state& cs, unsigned level);

// Tries what only an administrator may do, so that the user sees the server's own refusal.
void ReportPermissionError(a_cursor_state& cs);

// ---- Errors. Reports are in the operating system's character set. ----

inline an_sql_code GetSQLState(const a_cursor_state& cs) { return cs.connection.code(); }
std::string GetFormattedSQLError(const a_cursor_state& cs);

// Reports the latest outcome if it is an error, and tells whether it was. `clear` forgets it.
bool DisplayIfSQLError(a_cursor_state& cs, bool clear);

// Reports the latest outcome, as an error or as a warning.
void SQLFatalError(const a_cursor_state& cs, MSG_CALLBACK errorrtn, bool do_suicide);

// Makes an error fatal, for what is done on `cs.connection` directly.
void Require(const a_cursor_state& cs, const sql::Status& status);

// With `debug`, shows a statement that is about to run.
void EchoStatement(const a_cursor_state& cs, std::string_view stmt);

}  // namespace admintool
