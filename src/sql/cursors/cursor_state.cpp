#include "sql/cursors/cursor_state.h"

#include <atomic>

#include "base/failure/exit_frame.h"
#include "base/text/wipe.h"
#include "config/data_sources/client_parms.h"
#include "locale/charset/converter/converter.h"
#include "locale/charset/ut_locale.h"
#include "locale/messages/output.h"
#include "messages/report.h"
#include "messages/sql.h"
#include "sql/cursors/properties.h"
#include "sql/cursors/sqlca_calls.h"
#include "sql/masking.h"
#include "sql/server_messages.h"

namespace admintool {
namespace {

std::atomic<MSG_CALLBACK> MsgRtnPtr = nullptr;

// Into the operating system's character set, if that can be done.
std::string translate_message(const std::string& text, std::string_view charset) {
  const CharsetInfo* source = UTLocale::GetCharsetInfoFromLabel(charset);
  if (source == nullptr) return text;
  CharsetConverter converter(&Locale, Locale.OSCharset(), source);
  std::string translated;
  const bool usable = converter.is_supported() && !converter.is_identity() &&
                      !ConversionFailed(converter.Convert(translated, text));
  return usable ? translated : text;
}

void DeliverMessage(SQLCA& ca, const std::string& text) {
  if (const MSG_CALLBACK msgrtn = MsgRtnPtr) {
    msgrtn(translate_message(text, sql::Connection(ca).Charset()).c_str());
  }
}

void Report(const a_cursor_state& cs, const sql::Status& status, MSG_CALLBACK errorrtn) {
  MessageByID(errorrtn, status.failed() ? msg::kSqlError : msg::kSqlWarning,
              translate_message(status.message(), cs.charset));
}

bool IsWorthReporting(const sql::Status& status) {
  return !status.clean() && !status.not_found() && status.code() != SQLC_OPTION_UNCHANGED;
}

// So that the text of a failure to connect can be translated.
std::string CharsetAskedFor(std::string_view connectstring) {
  a_string_parms parameters;
  (void)ParseDBClientStringParms(connectstring, parameters);
  return parameters.get(client_key::kCharset);
}

}  // namespace

a_cursor_state::~a_cursor_state() { Wipe(string_connect); }

CursorStatePtr doInitCursorState(MSG_CALLBACK errorrtn, MSG_CALLBACK msgrtn, bool debug,
                                 std::string_view connectstring, const ConnectRules& rules) {
  auto cs = std::make_unique<a_cursor_state>();
  cs->errorrtn = errorrtn;
  cs->msgrtn = msgrtn;
  cs->debug = debug;
  if (!cs->connection.Init()) {
    MessageByID(errorrtn, msg::kClientLibraryNotStarted);
    return nullptr;
  }
  cs->string_connect = connectstring;
  cs->sqlda = sql::Descriptor(1);
  cs->sqlda[0].Allocate(DT_VARCHAR, 0);

  if (!tools_string_connect(cs->connection.ca(), cs->string_connect, rules.ignore_flagger)) {
    cs->charset = CharsetAskedFor(connectstring);
    if (rules.fail != nullptr) *rules.fail = GetSQLState(*cs);
    if (rules.report_error) FiniErrorCursorState(cs, true);
    return cs;
  }
  MsgRtnPtr = msgrtn;
  ResetCursorQuiet(*cs);
  cs->charset = GetConnCharset(*cs).value_or("");
  return cs;
}

bool ChangeConnection(a_cursor_state& cs, ZString connectstring, bool ignore_flagger) {
  const bool changed = tools_string_connect(cs.connection.ca(), connectstring, ignore_flagger) &&
                       (cs.charset.empty() || cs.connection.SetCharset(cs.charset));
  if (!changed) SQLFatalError(cs, cs.errorrtn, false);
  return changed;
}

void FiniCursorState(CursorStatePtr& cs) { cs.reset(); }

void FiniErrorCursorState(CursorStatePtr& cs, bool report_error) {
  if (cs && report_error) SQLFatalError(*cs, cs->errorrtn, false);
  cs.reset();
}

void SetCursorQuiet(a_cursor_state& cs) { cs.connection.OnMessage(nullptr); }

void ResetCursorQuiet(a_cursor_state& cs) {
  cs.connection.OnMessage(ForwardServerMessage<DeliverMessage>);
}

void CancelDBRequest(a_cursor_state& cs) { cs.connection.Cancel(); }

void DBStartDatabase(a_cursor_state& cs, ZString connectstring) {
  db_start_database(&cs.connection.ca(), connectstring.c_str());
}

void DBStopDatabase(a_cursor_state& cs, ZString connectstring) {
  db_stop_database(&cs.connection.ca(), connectstring.c_str());
}

bool DBStopEngine(a_cursor_state& cs, ZString connectstring) {
  return db_stop_engine(&cs.connection.ca(), connectstring.c_str()) != 0;
}

bool ExecImmediate(a_cursor_state& cs, ZString stmt) {
  const bool clean = ExecImmediateNoSuicide(cs, stmt, /*display_error=*/true);
  if (GetSQLState(cs) < 0) suicide(1);
  return clean;
}

bool ExecImmediateNoSuicide(a_cursor_state& cs, ZString stmt, bool display_error) {
  EchoStatement(cs, stmt.c_str());
  const sql::Status status = cs.connection.Execute(stmt);
  if (display_error && IsWorthReporting(status)) Report(cs, status, cs.errorrtn);
  return status.clean();
}

void DoCommit(a_cursor_state& cs) { Require(cs, cs.connection.Commit()); }

void SetCursorIsolationLevel(a_cursor_state& cs, unsigned level) {
  (void)cs.connection.SetTemporaryOption("isolation_level", std::to_string(level));
}

void ReportPermissionError(a_cursor_state& cs) {
  const sql::Cursor users = cs.connection.Query("SELECT user_name from SYS.SYSUSERPERM");
  DisplayIfSQLError(cs, /*clear=*/false);
}

std::string GetFormattedSQLError(const a_cursor_state& cs) {
  return cs.connection.status().message();
}

bool DisplayIfSQLError(a_cursor_state& cs, bool clear) {
  if (GetSQLState(cs) >= 0) return false;
  SQLFatalError(cs, cs.errorrtn, false);
  if (clear) cs.connection.ca().sqlcode = SQLC_OK;
  return true;
}

void SQLFatalError(const a_cursor_state& cs, MSG_CALLBACK errorrtn, bool do_suicide) {
  Report(cs, cs.connection.status(), errorrtn);
  if (do_suicide) suicide(1);
}

void Require(const a_cursor_state& cs, const sql::Status& status) {
  if (status) return;
  Report(cs, status, cs.errorrtn);
  suicide(1);
}

void EchoStatement(const a_cursor_state& cs, std::string_view stmt) {
  if (cs.debug) Message(cs.msgrtn, "%1!s!", MaskSecrets(stmt));
}

}  // namespace admintool
