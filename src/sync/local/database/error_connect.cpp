// The error connection: a second connection on the main area for the user's error hooks, so that
// their work is committed apart from the synchronization's transaction.
#include "config/connection_strings/connect_string.h"
#include "config/connection_strings/keyword_slots.h"
#include "sql/hooks/tool_hooks.h"
#include "sync/local/database/db_report.h"
#include "sync/local/database/sync_db.h"

namespace admintool::sync {
namespace {

constexpr char kErrorConnectionName[] = "DBTVsync_error";
constexpr char kReadConnectionName[] = "SELECT connection_property( 'Name' ) ";

}  // namespace

bool SyncDB::OpenErrorConnect(bool set_isolation_level_0) {
  if (_errorConnectCnt != 0) {
    _mySqlca.ca().sqlcode = SQLC_OK;
    ++_errorConnectCnt;
    return true;
  }
  if (_verbosity->min) {
    SyncOutput::OutputMsgByID(DMT_MSG, dbmsg::kErrorConnOpening, msg::kSyncDbErrorConnOpening);
  }
  _savedConnName.clear();
  if (_dbConnected && !select({_savedConnName}, kReadConnectionName)) return false;

  a_string_parms parms = mainParameters();
  parms.set(client_key::kConnectionName, kErrorConnectionName);
  _errorConnectString = BuildConnectString(parms);
  if (_mySqlca.Connect(_errorConnectString).failed()) {
    _errorConnectString.clear();
    return false;
  }

  // From here on a failure must not leave the new connection open and current: the download's
  // commit or rollback would go to it.
  const bool set_up = setTempOption("quoted_identifier", "ON") &&
                      (!set_isolation_level_0 || setTempOption("isolation_level", "0")) &&
                      setTempOption("chained", "on") &&
                      (!_useBackgroundConn || setTempOption("blocking_others_timeout", "1"));
  if (set_up) {
    _saved_hookDictInsertStmt = std::move(_hookDictInsertStmt);
    if (prepHookDictInsert(&_hookDictInsertStmt) && ExecImmediateNoSuicide(kCreateHookDict)) {
      ++_errorConnectCnt;
      return true;
    }
    _hookDictInsertStmt.Drop().code();
    _hookDictInsertStmt = std::move(_saved_hookDictInsertStmt);
  }
  const sql::KeptOutcome kept(_mySqlca.ca());
  closeErrorConnection();
  return false;
}

bool SyncDB::CloseErrorConnect() {
  if (_errorConnectCnt == 0) return true;
  if (--_errorConnectCnt != 0) return true;

  bool ok = true;
  const sql::Status dropped = _hookDictInsertStmt.Drop();
  if (dropped.failed()) ok = sqlFailed(dropped);
  _hookDictInsertStmt = std::move(_saved_hookDictInsertStmt);
  const sql::Status table = _mySqlca.Execute(kDropHookDict);
  if (table.failed()) ok = sqlFailed(table);
  if (!closeErrorConnection()) ok = false;
  if (_verbosity->min) {
    SyncOutput::OutputMsgByID(DMT_MSG, dbmsg::kErrorConnClosed, msg::kSyncDbErrorConnClosed);
  }
  return ok;
}

// Makes the main connection current again and ends the error connection, in every case.
bool SyncDB::closeErrorConnection() {
  bool ok = true;
  if (_dbConnected) {
    const sql::Status back = _mySqlca.MakeCurrent(_savedConnName);
    if (back.failed()) ok = sqlFailed(back);
  }
  _mySqlca.Disconnect(_errorConnectString).code();
  _errorConnectString.clear();
  _savedConnName.clear();
  return ok;
}

}  // namespace admintool::sync
