// Connection options and the single values that the client reads and stores.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "base/text/ascii.h"
#include "sync/local/database/db_report.h"
#include "sync/local/database/sync_db.h"

namespace admintool::sync {
namespace {

constexpr char kReadTimestampSettings[] =
    "SELECT connection_property( 'truncate_timestamp_values' ),\n connection_property( "
    "'default_timestamp_increment' )\n ";
constexpr char kReadDatabaseFile[] = "SELECT DB_PROPERTY( 'file' ) ";
constexpr char kRemoteIdOption[] = "tv_remote_id";
constexpr char kPublic[] = "PUBLIC";
constexpr char kReadCertificate[] =
    "SELECT contents\n FROM sys.SysCertificate\n WHERE cert_name = :gc_name\n FOR READ ONLY";
constexpr char kReadProfile[] =
    "SELECT profile_defn\n FROM sys.SysSyncProfile\n WHERE profile_name = :name\n FOR READ ONLY";
constexpr char kAddEvent[] =
    "INSERT INTO dbo.synchronize_results\n ( conn_id, result_type )\n VALUES ( :asr_connid, "
    ":asr_opcode )";
constexpr char kReadIdentity[] = "SELECT @@identity ";
constexpr char kAddEventParm[] =
    "INSERT INTO dbo.synchronize_parameters\n ( row_id, parm_id, parm_message )\n VALUES ( "
    ":asep_rowId, :asep_parmId, :asep_val )";

constexpr uint16_t kMaxTimestampPrecision = 6;

// 6 - ceil(log10(increment)), kept to 0..6: an increment of 0 or 1 keeps microseconds, one of a
// second or more keeps none.
uint16_t PrecisionOf(uint32_t increment) {
  uint16_t digits = 0;
  for (uint64_t step = 1; step < increment && digits < kMaxTimestampPrecision; step *= 10) {
    ++digits;
  }
  return static_cast<uint16_t>(kMaxTimestampPrecision - digits);
}

bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

}  // namespace

// ---- Background connection ----

bool SyncDB::SetBackgroundConn(bool on) {
  _useBackgroundConn = on;
  return doSetBackgroundConn(on);
}

bool SyncDB::TemporarilyDisableBackgroundConn(bool disable) {
  if (!_useBackgroundConn) return true;
  return doSetBackgroundConn(!disable);
}

bool SyncDB::doSetBackgroundConn(bool on) {
  if (!_dbConnected && _errorConnectCnt == 0) return true;
  return setTempOption("blocking_others_timeout", on ? "1" : "0");
}

// ---- Other options ----

bool SyncDB::SetTempFireTriggersOption(bool fire_triggers) {
  return setTempOption("Fire_triggers", fire_triggers ? "on" : "off");
}

bool SyncDB::SetTempWaitForCommitOption() { return setTempOption("Wait_for_commit", "on"); }

bool SyncDB::CalculateTimestampPrecision(uint16_t* prec) {
  std::string truncate;
  uint32_t increment = 0;
  if (!select({truncate, increment}, kReadTimestampSettings)) {
    _errObj->GeneralErrorMsg(msg::kSyncDbTimestampSettings, dbmsg::kTimestampSettings);
    return false;
  }
  *prec = EqualsIgnoreCase(truncate, "off") ? kMaxTimestampPrecision : PrecisionOf(increment);
  return true;
}

bool SyncDB::GetDBF(std::string* file) {
  file->clear();
  if (!select({*file}, kReadDatabaseFile)) {
    file->clear();
    _errObj->GeneralErrorMsg(msg::kSyncDbFileUnknown, dbmsg::kFileUnknown);
    return false;
  }
  return true;
}

// ---- Remote id ----

bool SyncDB::GetRemoteID(char* remote_id, size_t size) {
  if (size != 0) *remote_id = '\0';
  std::string value;
  const sql::Status status = _mySqlca.GetOption(kPublic, kRemoteIdOption, value);
  if (status.failed()) {
    sqlFailed(status);
    _errObj->GeneralErrorMsg(msg::kSyncRemoteIdUnreadable, dbmsg::kRemoteIdUnreadable);
    return false;
  }
  if (status.not_found()) _mySqlca.ca().sqlcode = SQLC_OK;
  if (status.has_row() && !IsBlank(value) && size != 0) {
    remote_id[value.copy(remote_id, size - 1)] = '\0';
  }
  return true;
}

bool SyncDB::SetRemoteID(const char* remote_id) {
  const sql::Status status = _mySqlca.SetOption(kPublic, kRemoteIdOption, remote_id);
  if (status.code() == SQLC_OPTION_UNCHANGED) {
    _mySqlca.ca().sqlcode = SQLC_OK;
    return true;
  }
  if (status.clean()) return true;
  if (status.failed()) sqlFailed(status);
  _errObj->GeneralErrorMsg(msg::kSyncRemoteIdUnstored, dbmsg::kRemoteIdUnstored);
  return false;
}

// ---- Stored long texts ----
//
// The connection layer fetches a long value whole, however long, so the two-step read of a first
// piece and the rest is its business.

std::optional<std::string> SyncDB::GetCertificate(const char* name) {
  std::string contents;
  const sql::Status status = _mySqlca.Select({contents}, kReadCertificate, name);
  if (status.failed()) {
    sqlFailed(status);
    return std::nullopt;
  }
  if (!status.has_row()) return std::nullopt;
  return contents;
}

std::optional<std::string> SyncDB::GetSyncProfile(const char* n) {
  std::string definition;
  const sql::Status status = _mySqlca.Select({definition}, kReadProfile, n);
  if (status.has_row()) return definition;
  sqlFailed(status);
  return std::nullopt;
}

// ---- Server-mode event rows ----

bool SyncDB::AddSyncEvent(const char* asr_opcode, uint32_t asr_connid, uint64_t* rowId) {
  if (!_mySqlca.Execute(kAddEvent, asr_connid, asr_opcode).clean()) return false;
  uint64_t id = 0;
  if (!_mySqlca.Select({id}, kReadIdentity).has_row()) return false;
  *rowId = id;
  return true;
}

bool SyncDB::AddSyncEventParm(uint64_t rowId, uint32_t parmId, const char* parmVal) {
  return _mySqlca.Execute(kAddEventParm, rowId, parmId, parmVal).clean();
}

}  // namespace admintool::sync
