// The statements of the hooks: the probe for the hook procedures and the name/value table
// #hook_dict through which hooks take their parameters and give their results.
#include <string>

#include "sql/hooks/tool_hooks.h"
#include "sync/local/database/sync_db.h"

namespace admintool::sync {
namespace {

// None of these inserts names its columns, so they rely on #hook_dict holding the name first and
// the value second. The two ":?" markers are bound by position: swapped arguments would store the
// value as the name.
constexpr char kInsertHookDict[] = "INSERT INTO #hook_dict VALUES( :?, :? )";
constexpr char kClearHookDict[] = "delete from #hook_dict";
constexpr char kInsertCurrentTime[] =
    "INSERT INTO #hook_dict VALUES( :HDP_name, CURRENT TIMESTAMP )";
constexpr char kInsertProgress[] = "INSERT INTO #hook_dict VALUES( :HDP_rawrow, :HDP_buf )";
constexpr char kInsertProgressTime[] =
    "INSERT INTO #hook_dict VALUES( :HDP_timestamprow, :HDP_buf )";
constexpr char kProgressToTime[] =
    "SELECT DBO.qd_convert_tv_progress_to_timestamp( :HDP_progress )\n ";
constexpr char kCurrentProgress[] =
    "SELECT DBO.qd_convert_timestamp_to_tv_progress(\n CURRENT TIMESTAMP )\n ";
constexpr char kTimeToProgress[] = "SELECT DBO.qd_convert_timestamp_to_tv_progress( :TP_time )\n ";

}  // namespace

// ---- The probe ----

bool SyncDB::OpenHookList(const ToolHookList& hooklist) {
  // The cursor is a member and stays open between calls: GetNextHook reads from it, and
  // CloseHookList ends it.
  _hookListCursor = _mySqlca.Open({.name = "HOOKLIST_CURSOR"}, hooklist.getHookProbeSql());
  return _hookListCursor.status() ? true : sqlFailed(_hookListCursor.status());
}

// False means either the end of the list or a failed fetch. Only *err tells them apart, so check
// it before taking the list as complete.
bool SyncDB::GetNextHook(std::string* userName, std::string* hookName, bool* err) {
  *err = false;
  if (_hookListCursor.Next(*userName, *hookName)) return true;
  if (_hookListCursor.status().failed()) {
    *err = true;
    // The result of sqlFailed is dropped here: *err stays true whatever it returns.
    sqlFailed(_hookListCursor.status());
  }
  return false;
}

bool SyncDB::CloseHookList() {
  const sql::Status status = _hookListCursor.Close();
  return status ? true : sqlFailed(status);
}

// ---- The dictionary ----

bool SyncDB::prepHookDictInsert(sql::Statement* stmt) {
  *stmt = _mySqlca.Prepare(kInsertHookDict);
  return stmt->status() ? true : sqlFailed(stmt->status());
}

bool SyncDB::SetHookDictEntry(std::string_view name, std::string_view value) {
  // Reported before the insert runs, so a listed row may still fail to reach the table.
  if (_hookDictReporter != nullptr) _hookDictReporter->ReportHookDictEntry(name, value);
  // The statement must have been prepared before this. Name and value are bound as parameters, so
  // quotes in them need no doubling.
  const sql::Status status = _hookDictInsertStmt.Execute(name, value);
  return status ? true : sqlFailed(status);
}

bool SyncDB::ClearHookDict() { return run(kClearHookDict); }

// The database evaluates CURRENT TIMESTAMP itself, so the time never passes through the client and
// the reporter is not told of this row.
bool SyncDB::SetHookDictProgressFromCurrentTime(const char* HDP_name) {
  return run(kInsertCurrentTime, HDP_name);
}

// Stores one progress as two rows: 1500 gives "1500" under HDP_rawrow, then its timestamp text
// under HDP_timestamprow. Nothing here removes the first row when a later step fails.
bool SyncDB::SetHookDictProgress(uint64_t HDP_progress, const char* HDP_rawrow,
                                 const char* HDP_timestamprow) {
  const std::string digits = std::to_string(HDP_progress);
  if (_hookDictReporter != nullptr) _hookDictReporter->ReportHookDictEntry(HDP_rawrow, digits);
  if (!run(kInsertProgress, HDP_rawrow, digits)) return false;
  std::string time;
  // Fetched first instead of being converted inside the insert, so that the reporter gets the same
  // text that is stored.
  if (!select({time}, kProgressToTime, HDP_progress)) return false;
  if (_hookDictReporter != nullptr) _hookDictReporter->ReportHookDictEntry(HDP_timestamprow, time);
  return run(kInsertProgressTime, HDP_timestamprow, time);
}

bool SyncDB::OpenHookDictEntries() {
  _hookDictCursor = _mySqlca.Open({.name = "DICTENTRY_CURSOR"}, kSelectHookDict);
  return _hookDictCursor.status() ? true : sqlFailed(_hookDictCursor.status());
}

// Unlike GetNextHook, this has no error output: false stands for the end and for a failed fetch
// alike, and a failure goes only to sqlFailed.
bool SyncDB::GetNextHookDictEntry(std::string* name, std::string* value) {
  if (_hookDictCursor.Next(*name, *value)) return true;
  if (_hookDictCursor.status().failed()) sqlFailed(_hookDictCursor.status());
  return false;
}

bool SyncDB::CloseHookDictEntries() {
  const sql::Status status = _hookDictCursor.Close();
  return status ? true : sqlFailed(status);
}

// ---- Progress values ----

bool SyncDB::GetCurTimeProgress(uint64_t* progress) {
  // Uses the database's clock, not the client's.
  return select({*progress}, kCurrentProgress);
}

bool SyncDB::ConvertTimestampToProgress(const char* tm, uint64_t* progress) {
  return select({*progress}, kTimeToProgress, tm);
}

}  // namespace admintool::sync
