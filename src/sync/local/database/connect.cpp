// The main connection: opening and setting it up, registering the client, checking the server.
#include <optional>
#include <string>

#include "base/text/ascii.h"
#include "config/connection_strings/keyword_slots.h"
#include "locale/charset/ut_locale.h"
#include "locale/messages/lang_string.h"
#include "sync/local/database/db_report.h"
#include "sync/local/database/sync_db.h"

namespace admintool::sync {
namespace {

constexpr size_t kAppNameSize = 50;
constexpr size_t kUidTextSize = 256;
constexpr int32_t kRegistrationValue = 2;
constexpr uint32_t kRequiredMajor = 16;
constexpr uint32_t kRequiredMinor = 0;
constexpr uint32_t kRequiredPatch = 0;

enum ServerCheck : uint32_t {
  kCompatible = 0,
  kOtherVersion = 1,
  kLacksCapability = 2,
  kAnalyticStore = 3,
};

constexpr char kReadCharset[] = "SELECT rtrim( db_property( 'CharSet' ) )\n ";
constexpr char kRegister[] = "CALL dbo.qd_app_register( NULL, ?, ?, ?, 'Y', 'N', 'Main' )";
constexpr char kCheckServer[] =
    "SELECT\n IF( property( 'ProductVersion' ) not like :CDV_maj_ver || '.'\n || :CDV_min_ver || "
    "'.' || :CDV_patch_ver || '.%' )\n THEN 1\n ELSE IF( upper( db_property( 'capabilities' ) )\n "
    "not like '%[456789ABCDEF]_________________' )\n THEN 2\n ELSE IF( isnull(\n lower( "
    "db_property( 'VQStore' ) ), 'off' ) <> 'off' )\n THEN 3\n ELSE 0\n ENDIF\n ENDIF\n ENDIF\n ";

struct TempOption {
  const char* name;
  const char* value;
};
constexpr TempOption kMainOptions[] = {
    {"quoted_identifier", "ON"},
    {"st_geometry_on_invalid", "ignore"},
    {"st_geometry_asbinary_format", "EWKB"},
    {"timestamp_with_time_zone_format", "YYYY-MM-DD HH:NN:SS.SSSSSS+HH:NN"},
};

constexpr const char* kWorkingTables[] = {
    "DECLARE LOCAL TEMPORARY TABLE dbsync_pubs (\n pid unsigned integer\n ) IN SYSTEM ON COMMIT "
    "PRESERVE ROWS",
    "DECLARE LOCAL TEMPORARY TABLE dbsync_tables (\n tid unsigned integer\n ) IN SYSTEM ON COMMIT "
    "PRESERVE ROWS",
    "DECLARE LOCAL TEMPORARY TABLE dbsync_cols (\n pid unsigned integer,\n tid unsigned "
    "integer,\n cid unsigned integer\n ) IN SYSTEM ON COMMIT PRESERVE ROWS",
};

std::string Cut(std::string text, size_t size) {
  if (text.size() >= size) text.resize(size - 1);
  return text;
}

}  // namespace

bool SyncDB::Connect() {
  if (_dbConnected) return true;
  _startedRecordingCommits = false;
  _schemaLocked = false;
  _useBackgroundConn = false;
  _backGrndConnRollback = false;
  _connectionLost = false;
  _appRegStatusPush.clear();  // a new connection carries none of the old pushes
  if (_verbosity->min)
    SyncOutput::OutputMsgByID(DMT_MSG, dbmsg::kConnecting, msg::kSyncDbConnecting);

  const sql::Status opened = _mySqlca.Connect(mainConnectString());
  if (opened.failed()) {
    sqlFailed(opened);
    _errObj->GeneralErrorMsg(msg::kSyncDbConnectFailed, dbmsg::kConnectFailed);
    return false;
  }
  if (!setUpMainConnection()) {
    closeFailedMainConnection();
    return false;
  }
  _dbConnected = true;
  _firstConnect = false;
  return true;
}

bool SyncDB::setUpMainConnection() {
  std::string label;
  if (!select({label}, kReadCharset)) {
    _errObj->GeneralErrorMsg(msg::kSyncDbCharsetUnknown, dbmsg::kCharsetUnknown);
    return false;
  }
  _dbCharset = UTLocale::GetCharsetInfoFromLabel(label);
  if (_dbCharset == nullptr) {
    _errObj->GeneralErrorMsg(msg::kSyncDbCharsetUnknown, dbmsg::kCharsetUnknown);
    return false;
  }
  if (!registerApplication()) return false;
  if (_firstConnect && !compatibleDBVer()) return false;

  for (const TempOption& option : kMainOptions) {
    if (!setTempOption(option.name, option.value)) return false;
  }
  std::string chained;
  const sql::Status read = _mySqlca.GetOption(nullptr, "Chained", chained);
  if (read.failed()) return sqlFailed(read);
  if (read.has_row() && EqualsIgnoreCase(chained, "OFF") && !setTempOption("chained", "on")) {
    return false;
  }
  for (const char* table : kWorkingTables) {
    if (!run(table)) return false;
  }
  const sql::Status nchar = _mySqlca.SetNCharCharset("UTF-8");
  if (nchar.failed()) return sqlFailed(nchar);
  return prepHookDictInsert(&_hookDictInsertStmt);
}

// A half set-up connection must not stay open: Disconnect would not see it, and the next Connect
// would open a second one.
void SyncDB::closeFailedMainConnection() {
  const sql::KeptOutcome kept(_mySqlca.ca());
  _hookDictInsertStmt.Drop().code();
  _mySqlca.Disconnect(mainConnectString()).code();
  _appRegStatus = 0;
  _dbCharset = nullptr;
}

bool SyncDB::registerApplication() {
  if ((_appRegStatus & app_status::kRegistered) != 0) return true;
  const std::string app_name = Cut(OSLangString.GetString(msg::kSyncDbAppName), kAppNameSize);
  const std::string uid_text =
      Cut("uid=" + mainParameters().get(client_key::kUserID) + ";", kUidTextSize);
  std::optional<int32_t> unused;
  const sql::Status status =
      _mySqlca.Select({unused}, kRegister, app_name, uid_text, kRegistrationValue);
  if (status.failed()) {
    _appRegStatus = app_status::kFailed;
    return sqlFailed(status);
  }
  _appRegStatus = app_status::kRegistration | app_status::kRegistered;
  return true;
}

bool SyncDB::compatibleDBVer() {
  db_verify_version_16();
  uint32_t check = kCompatible;
  if (!select({check}, kCheckServer, kRequiredMajor, kRequiredMinor, kRequiredPatch)) return false;
  switch (check) {
    case kCompatible:
      return true;
    case kOtherVersion:
      _errObj->GeneralErrorMsg(msg::kSyncDbServerVersion, dbmsg::kServerVersion);
      return false;
    case kLacksCapability:
      _errObj->GeneralErrorMsg(msg::kSyncDbCapability, dbmsg::kCapability);
      return false;
    default:
      _errObj->GeneralErrorMsg(msg::kSyncDbAnalyticStore, dbmsg::kAnalyticStore);
      return false;
  }
}

bool SyncDB::Disconnect() {
  bool ok = true;
  if (_dbConnected) {
    const sql::Status dropped = _hookDictInsertStmt.Drop();
    if (dropped.failed()) ok = sqlFailed(dropped);
    _mySqlca.Disconnect(mainConnectString()).code();
    _appRegStatus = 0;
    _appRegStatusPush.clear();
    if (_verbosity->min) {
      SyncOutput::OutputMsgByID(DMT_MSG, dbmsg::kDisconnected, msg::kSyncDbDisconnected);
    }
  }
  _dbConnected = false;
  return ok;
}

bool SyncDB::setTempOption(const char* name, const char* value) {
  const sql::Status status = _mySqlca.SetTemporaryOption(name, value);
  return status ? true : sqlFailed(status);
}

bool SyncDB::selectRow(sql::Outputs outputs, ZString sql, const sql::Descriptor& input) {
  const sql::Status status = _mySqlca.SelectWith(outputs, sql, input);
  if (status.failed()) return sqlFailed(status);
  return status.has_row();
}

}  // namespace admintool::sync
