// The synchronization state that the database keeps per subscription and remote user, the locks
// that a synchronization holds, commit recording and the marking of the client's own changes.
#include <array>
#include <optional>
#include <string>

#include "base/os/threads.h"
#include "sql/cursors/sqlca_calls.h"
#include "sql/quoting.h"
#include "sync/local/database/db_report.h"
#include "sync/local/database/sync_db.h"

namespace admintool::sync {
namespace {

// Stores synchronization state through server procedures, takes and releases the schema and table
// locks, and switches commit recording and upload marking. Most statements go through run and
// select, which have already reported a failure when they return false; some methods then add a
// message saying what could not be done. _schemaLocked, _startedRecordingCommits and the stack of
// status words mirror what was asked of the server, so repeated requests cost nothing and nested
// marks can be undone.
constexpr char kSetProgress[] =
    "CALL qd_sync_sub( :uoPubId, :uoSiteName, 'SET PROGRESS',\n :uoProgress )";
constexpr char kSetLogSent[] =
    "CALL qd_sync_sub( :ulsPubId, :ulsSiteName, 'SET LOG_SENT',\n :ulsProgress )";
// NN is the minutes, since MM is taken by the month. The server does the formatting, so the text
// has the form that the calls below pass back to it.
constexpr char kFormatTime[] = "SELECT DATEFORMAT( :uldtTime, 'YYYY-MM-DD HH:NN:SS.SSSSSS' )\n ";
constexpr char kSetDownloadTime[] =
    "CALL qd_sync_sub( :uldtPubId,\n :uldtSiteName,\n 'SET LASTDOWNLOADTIME',\n :datestr )";
constexpr char kSetUploadTime[] =
    "CALL qd_sync_sub( :uldtPubId,\n :uldtSiteName,\n 'SET LASTUPLOADTIME',\n :datestr )";
constexpr char kSetGeneration[] =
    "CALL qd_sync_sub( :uldtPubId,\n :uldtSiteName,\n 'SET GENERATION_NUMBER',\n :gen_num )";
constexpr char kSetProtocol[] =
    "CALL qd_sync_sub( NULL, :spb_user, 'SET SERVER_PROTOCOL',\n :spb_bits )";
constexpr char kSetExtendedState[] =
    "CALL qd_sync_sub( NULL, :sesUserName, 'SET EXTENDED_STATE',\n :sesState )";

constexpr char kSchemaLockOn[] = "LOCK FEATURE 'synchronization schema' ON";
constexpr char kSchemaLockOff[] = "LOCK FEATURE 'synchronization schema' OFF";
constexpr char kSchemaChangeActive[] =
    "SELECT\n IF DB_PROPERTY( 'SynchronizationSchemaChangeActive' ) = 'On'\n THEN 1 ELSE 0  END "
    "IF\n ";

constexpr char kConnectionNumber[] = "SELECT connection_property( 'number' )\n ";
constexpr char kLocks[] = "call dbo.qd_locks( 0, ?, ? )";
// Waits before each attempt to lock a table that others hold, in milliseconds.
constexpr std::array<uint32_t, 6> kLockWaits = {0, 0, 0, 2000, 4000, 8000};

// The procedure hands its offset back through its argument, so a connection variable receives it
// and a select then reads it.
constexpr char kCreateLogOffset[] = "create variable log_offset varchar(128)";
constexpr char kStartRecording[] = "call qd_start_recording_commits( log_offset )";
constexpr char kReadLogOffset[] = "select log_offset from sys.dummy";
constexpr char kDropLogOffset[] = "drop variable log_offset";
constexpr char kStopRecording[] = "call qd_stop_recording_commits()";

constexpr char kSetStatus[] = "call dbo.qd_conn_set_status( :newStatus, 'Y' )";

// Offsets are bound as signed 64-bit values; BeginRecordingCommits casts the other way when it
// reads one.
int64_t AsOffset(a_redo_pos pos) { return static_cast<int64_t>(pos); }

}  // namespace

// ---- State updates ----

bool SyncDB::UpdateProgress(uint32_t uoPubId, const char* uoSiteName, a_redo_pos progress) {
  // The commit runs only after the call succeeded. Whichever of the two failed has been reported
  // by then, and the message below adds what was lost.
  if (run(kSetProgress, uoPubId, uoSiteName, AsOffset(progress)) && Commit()) return true;
  _errObj->GeneralErrorMsg(msg::kSyncProgressUnstored, dbmsg::kProgressUnstored);
  return false;
}

bool SyncDB::UpdateLogSent(uint32_t ulsPubId, const char* ulsSiteName, a_redo_pos progress) {
  if (run(kSetLogSent, ulsPubId, ulsSiteName, AsOffset(progress)) && Commit()) return true;
  _errObj->GeneralErrorMsg(msg::kSyncLogSentUnstored, dbmsg::kLogSentUnstored);
  return false;
}

bool SyncDB::UpdateLastDownloadTime(uint32_t uldtPubId, const char* uldtSiteName,
                                    const SQLDATETIME& uldtTime) {
  std::string datestr;
  if (select({datestr}, kFormatTime, uldtTime) &&
      run(kSetDownloadTime, uldtPubId, uldtSiteName, datestr)) {
    return true;
  }
  _errObj->GeneralErrorMsg(msg::kSyncDownloadTimeUnstored, dbmsg::kDownloadTimeUnstored);
  return false;
}

bool SyncDB::UpdateGenNumAndLUT(uint32_t uldtPubId, const char* uldtSiteName, int32_t gen_num,
                                const SQLDATETIME* uldtTimePtr) {
  if (uldtTimePtr != nullptr) {
    std::string datestr;
    // Returning here keeps the generation number from being sent when the upload time that belongs
    // with it could not be stored.
    if (!select({datestr}, kFormatTime, *uldtTimePtr) ||
        !run(kSetUploadTime, uldtPubId, uldtSiteName, datestr)) {
      return false;
    }
  }
  return run(kSetGeneration, uldtPubId, uldtSiteName, gen_num);
}

bool SyncDB::SetProtocolBits(const char* tvuser, uint64_t val) {
  return run(kSetProtocol, tvuser, static_cast<int64_t>(val));
}

bool SyncDB::SetUserExtendedState(const char* sesUserName, const char* sesState) {
  return run(kSetExtendedState, sesUserName, sesState);
}

// ---- The synchronization schema lock ----

bool SyncDB::LockSyncSchema(bool on) {
  if (on == _schemaLocked) return true;
  if (!on) {
    if (!_dbConnected) return true;
    if (!run(kSchemaLockOff)) return false;
    _schemaLocked = false;
    return true;
  }
  if (!run(kSchemaLockOn)) return false;
  // Set as soon as the server grants the lock. If the check below fails to run, the lock stays,
  // and LockSyncSchema(false) still knows to release it.
  _schemaLocked = true;
  int32_t changing = 0;
  if (!select({changing}, kSchemaChangeActive)) return false;
  if (changing == 0) return true;
  _errObj->GeneralErrorMsg(msg::kSyncSchemaChangeActive, dbmsg::kSchemaChangeActive);
  // The flag falls only when the release worked, so a later LockSyncSchema(false) can try again.
  if (run(kSchemaLockOff)) _schemaLocked = false;
  return false;
}

// ---- Table locks ----

bool SyncDB::LockTable(const char* tabName, const char* tabOwner, a_table_lock_mode mode,
                       bool dropConns, bool suppressErrMsg) {
  const std::string lock =
      "LOCK TABLE " + QuoteIdentifier(tabOwner, tabName) +
      (mode == TL_SHARE ? " WITH HOLD IN SHARE MODE;" : " WITH HOLD IN EXCLUSIVE MODE;");
  bool locked = false;
  // With blocking off, a lock held by others fails at once instead of making this connection wait
  // for it.
  if (_mySqlca.SetTemporaryOption("Blocking", "off")) {
    const sql::Status first = _mySqlca.Execute(lock);
    if (first) {
      locked = true;
    } else if (first.code() == SQLC_BLOCKED_OTHERS) {
      // The server has rolled this connection back, so no further attempt is made even with
      // dropConns.
      sqlFailed(first);
    } else if (dropConns) {
      locked = lockDroppingOthers(lock, tabName, tabOwner);
    }
  }
  // Runs on every path, so that later statements wait for locks again.
  const bool unblocked = static_cast<bool>(_mySqlca.SetTemporaryOption("Blocking", "on"));
  if ((!locked || !unblocked) && !suppressErrMsg) {
    _errObj->GeneralErrorMsg(msg::kSyncTableUnlockable, dbmsg::kTableUnlockable);
    return false;
  }
  return locked;
}

// Drops the other connections that hold locks on the table and locks it, in up to six attempts.
bool SyncDB::lockDroppingOthers(const std::string& lock, const char* tabName,
                                const char* tabOwner) {
  int32_t mine = 0;
  if (!select({mine}, kConnectionNumber)) return false;
  sql::Statement holders = _mySqlca.Prepare(kLocks);
  if (!holders.status()) return sqlFailed(holders.status());

  bool locked = false;
  bool failed = false;
  // Holders are read afresh in each round, since another connection may have taken a lock
  // meanwhile. A lock failure other than SQLC_BLOCKED_OTHERS is not reported here; it only leads
  // to the next round.
  for (size_t attempt = 0; attempt < kLockWaits.size() && !locked && !failed; ++attempt) {
    if (kLockWaits[attempt] != 0) delay(kLockWaits[attempt]);
    failed = !dropLockHolders(holders, mine, tabName, tabOwner);
    if (failed) break;
    const sql::Status again = _mySqlca.Execute(lock);
    if (again) {
      locked = true;
    } else if (again.code() == SQLC_BLOCKED_OTHERS) {
      sqlFailed(again);
      failed = true;
    }
  }
  const sql::Status dropped = holders.Drop();
  if (dropped.failed()) return sqlFailed(dropped);
  return locked;
}

bool SyncDB::dropLockHolders(sql::Statement& holders, int32_t mine, const char* tabName,
                             const char* tabOwner) {
  sql::Cursor rows = holders.Open({.name = "LockTableCursor"}, sql::Bind({tabOwner, tabName}));
  if (rows.status().failed()) return sqlFailed(rows.status());
  std::string conn_name, user_id, table_type, creator, table_name, lock_class, duration, type;
  int32_t conn_id = 0;
  int32_t index_id = 0;
  int64_t row_id = 0;
  while (rows.Next(conn_name, conn_id, user_id, table_type, creator, table_name, index_id,
                   lock_class, duration, type, row_id)) {
    if (conn_id == mine) continue;
    SQLCA& ca = _mySqlca.ca();
    dropConnection(ca, conn_id);
    // A connection can hold several locks and so appear in several rows, or end by itself before
    // its turn; one that is already gone counts as dropped.
    if (ca.sqlcode < 0 && ca.sqlcode != SQLC_CONNECTION_NOT_FOUND) {
      // Taken before the cursor closes, because closing may overwrite the area that holds the
      // error.
      const sql::Status failed(ca);
      rows.Close().code();
      return sqlFailed(failed);
    }
  }
  // Next gives false both at the end and on failure; only the status tells them apart.
  if (rows.status().failed()) return sqlFailed(rows.status());
  const sql::Status closed = rows.Close();
  return closed ? true : sqlFailed(closed);
}

// ---- Commit recording ----

bool SyncDB::BeginRecordingCommits(a_redo_pos* pos) {
  // Recording is already on, and *pos is left untouched.
  if (_startedRecordingCommits) return true;
  if (!run(kCreateLogOffset)) return false;
  // The variable goes on every path, or each later attempt would fail to create it.
  std::optional<int64_t> offset;
  const bool recorded =
      run(kStartRecording) && (pos == nullptr || select({offset}, kReadLogOffset));
  const sql::Status dropped = _mySqlca.Execute(kDropLogOffset);
  if (!recorded) return false;
  if (dropped.failed()) return sqlFailed(dropped);
  // A NULL offset leaves the optional empty and becomes kNoRedoPos.
  if (pos != nullptr) *pos = offset ? static_cast<a_redo_pos>(*offset) : kNoRedoPos;
  _startedRecordingCommits = true;
  return true;
}

bool SyncDB::StopRecordingCommits() {
  if (!_startedRecordingCommits) return true;
  if (!run(kStopRecording)) return false;
  _startedRecordingCommits = false;
  return true;
}

// ---- Upload filtering ----

bool SyncDB::PushSetFiltering(bool onOff) {
  const uint32_t saved = _appRegStatus;
  // From 0x00000001, a push with true gives 0x01000001 and a nested push with false gives
  // 0x00000001. The first pop returns to 0x01000001, the second to 0x00000001.
  const uint32_t status =
      onOff ? saved | app_status::kNotUploaded : saved & ~app_status::kNotUploaded;
  // Saved before the statement runs, so a push that returns false still needs its pop.
  _appRegStatusPush.push_back(saved);
  _appRegStatus = status;
  return run(kSetStatus, status);
}

bool SyncDB::PopFiltering() {
  if (_appRegStatusPush.empty()) return false;
  // The word and the stack change before the server is told; when the call fails, this push is
  // still used up.
  _appRegStatus = _appRegStatusPush.back();
  _appRegStatusPush.pop_back();
  return run(kSetStatus, _appRegStatus);
}

}  // namespace admintool::sync
