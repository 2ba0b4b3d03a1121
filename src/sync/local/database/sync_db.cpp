// The object, its parameters, the SQL error rule and transactions.
#include "sync/local/database/sync_db.h"

#include <cstring>
#include <utility>

#include "base/text/char_stepper.h"
#include "config/connection_strings/connect_string.h"
#include "config/connection_strings/keyword_tables.h"
#include "config/data_sources/client_parms.h"
#include "locale/charset/converter/converter.h"
#include "locale/charset/ut_locale.h"
#include "sync/local/database/db_report.h"

namespace admintool::sync {
namespace {

// Prepares the parameters of the main and login connections, turns a failed status into one
// report, and ends transactions. Initialize has to succeed first: it starts the two communication
// areas and stores the parsed parameters, each copy under its own mutex. Commit, Rollback, execute
// and ExecImmediateNoSuicide pass a failed status to sqlFailed and return its constant false to
// their callers. The destructor takes things down in order: cursors, row descriptors, connections,
// and the areas last.
constexpr char kMainConnectionName[] = "DBTVsync_main";
// The client library then leaves texts in the database's character set.
constexpr char kNoCharsetConversion[] = "unknown";
constexpr int kServerTextSize = 512;

}  // namespace

SyncDB::SyncDB(VerbosityInfo* verbosity, SyncError* errObj, const char* encryption_key)
    : _encryptionKey(encryption_key != nullptr ? encryption_key : ""),
      _verbosity(verbosity),
      _errObj(errObj) {}

SyncDB::~SyncDB() {
  // Cursors close while their connections are still open; the outcomes are read but not reported.
  _scriptResultCursor.Close().code();
  _scriptResultDA = {};
  _resultCheckDA = {};
  _scriptBlobDA.reset();
  _hookListCursor.Close().code();
  _hookDictCursor.Close().code();
  _catalogCursor.Close().code();
  while (_errorConnectCnt > 0) CloseErrorConnect();
  Disconnect();
  // Set only by a successful Initialize. A failed one has already ended whatever it started, so
  // nothing is ended twice.
  if (_initialized) {
    const std::lock_guard lock(_authConnMutex);
    _authSqlca.Fini();
    _mySqlca.Fini();
  }
}

bool SyncDB::Initialize(const char* dbConnectParms) {
  if (!_mySqlca.Init()) {
    _errObj->GeneralErrorMsg(msg::kSyncDbClientStartFailed, dbmsg::kClientStartFailed);
    return false;
  }
  if (!_authSqlca.Init()) {
    _mySqlca.Fini();
    _errObj->GeneralErrorMsg(msg::kSyncDbClientStartFailed, dbmsg::kClientStartFailed);
    return false;
  }

  a_string_parms parms;
  if (ParseDBClientStringParms(dbConnectParms != nullptr ? dbConnectParms : "", parms) !=
      PARSE_OK) {
    _errObj->GeneralErrorMsg(msg::kSyncDbParmsBad, dbmsg::kParmsBad);
    _authSqlca.Fini();
    _mySqlca.Fini();
    return false;
  }
  parms.set(client_key::kConnectionName, kMainConnectionName);
  parms.set(client_key::kCharset, kNoCharsetConversion);
  if (!parms.has(client_key::kDatabaseKey)) parms.set(client_key::kDatabaseKey, _encryptionKey);
  std::string connect = BuildConnectString(parms);

  // Parsed twice because the two copies are guarded by different mutexes. Members change only
  // after both parses succeed, so a failure leaves the stored parameters as they were.
  a_string_parms main;
  a_string_parms auth;
  if (ParseEngString(connect, main) != PARSE_OK || ParseEngString(connect, auth) != PARSE_OK) {
    _errObj->GeneralErrorMsg(msg::kSyncDbParmsBad, dbmsg::kParmsBad);
    _authSqlca.Fini();
    _mySqlca.Fini();
    return false;
  }
  {
    const std::lock_guard lock(_connectParmsMutex);
    _dbConnectString = std::move(connect);
    _dbStringParm = std::move(main);
  }
  {
    const std::lock_guard lock(_authConnMutex);
    _authStringParm = std::move(auth);
  }
  _initialized = true;
  return true;
}

std::string SyncDB::GetConnectString() const { return mainConnectString(); }

std::string SyncDB::mainConnectString() const {
  const std::lock_guard lock(_connectParmsMutex);
  return _dbConnectString;
}

a_string_parms SyncDB::mainParameters() const {
  const std::lock_guard lock(_connectParmsMutex);
  return _dbStringParm;
}

// ---- The SQL error rule ----

bool SyncDB::ReportSqlError() { return sqlFailed(sql::Status(_mySqlca.ca())); }

// Even an outcome that is not reported again sets the area's code and returns false. With -308
// twice in a row, the first call reports it and sets _connectionLost; the second skips the report,
// yet its caller still fails.
bool SyncDB::sqlFailed(const sql::Status& status) {
  const an_sql_code code = status.code();
  if (_lastSqlcode == 0) _lastSqlcode = code;
  // A lost connection fails every statement after it, and that is one failure, told once.
  const bool toldAlready = (code == SQLC_BLOCKED_OTHERS && _backGrndConnRollback) ||
                           (code == SQLC_CONNECTION_LOST && _connectionLost);
  if (!toldAlready) {
    std::string text = status.message();
    std::string translated;
    if (TranslateMessage(_dbCharset, text, &translated)) {
      text = std::move(translated);
      // At most 255 bytes, without splitting a character: a two-byte one that begins at the 255th
      // byte is dropped whole, which leaves 254.
      text.resize(OsCharStepper().WholeCharsWithin(text, kErrorTextSize - 1));
    } else if (text.size() >= kErrorTextSize) {
      text.resize(kErrorTextSize - 1);
    }

    // The hooks that the report runs see this outcome, whatever the area holds by now.
    SQLCA shown = _mySqlca.ca();
    shown.sqlcode = code;
    // copy() adds no terminator and may write fewer bytes than the field has, so old bytes are
    // cleared first.
    std::memset(shown.sqlstate, 0, sizeof shown.sqlstate);
    status.state().copy(shown.sqlstate, sizeof shown.sqlstate);
    _errObj->SQLErrorMsg(&shown, msg::kSyncSqlError, dbmsg::kSqlFailed, code, text);
    if (code == SQLC_CONNECTION_LOST) _connectionLost = true;
    if (code == SQLC_BLOCKED_OTHERS) {
      _backGrndConnRollback = true;
      _errObj->GeneralErrorMsg(msg::kSyncBackgroundRolledBack, dbmsg::kBackgroundRolledBack);
    }
  }
  // Hooks run by the report may have used this area, so the code is put back for callers that read
  // it next.
  _mySqlca.ca().sqlcode = code;
  return false;
}

void SyncDB::SetLastSqlcode(an_sql_code c) {
  _lastSqlcode = c;
  // exchange sets the flag and yields its old value, so the notice appears once, whether this or
  // sqlFailed meets the code first.
  if (c == SQLC_BLOCKED_OTHERS && !std::exchange(_backGrndConnRollback, true)) {
    _errObj->GeneralErrorMsg(msg::kSyncBackgroundRolledBack, dbmsg::kBackgroundRolledBack);
  }
}

std::string SyncDB::getDBErrMsg(size_t len) const {
  char raw[kServerTextSize];
  sqlerror_message(&_mySqlca.ca(), raw, sizeof raw);
  std::string text;
  if (!TranslateMessage(_dbCharset, raw, &text)) text = raw;
  // Without this, len - 1 would wrap round to the largest size_t. Otherwise len counts a
  // terminator: 256 gives at most 255 bytes.
  if (len == 0) return {};
  if (text.size() >= len) text.resize(len - 1);
  return text;
}

bool SyncDB::TranslateMessage(const CharsetInfo* cs, std::string_view msg, std::string* out) {
  if (cs == nullptr) return false;
  CharsetConverter converter(&Locale, Locale.OSCharset(), cs);
  if (!converter.is_supported()) return false;
  std::string converted;
  if (ConversionFailed(converter.Convert(converted, msg))) return false;
  *out = std::move(converted);
  return true;
}

// ---- Transactions ----

bool SyncDB::Commit() {
  const sql::Status status = _mySqlca.Commit();
  return status ? true : sqlFailed(status);
}

bool SyncDB::Rollback() {
  const sql::Status status = _mySqlca.Rollback();
  return status ? true : sqlFailed(status);
}

bool SyncDB::ExecImmediateNoSuicide(const char* stmt) {
  const sql::Status status = _mySqlca.Execute(stmt);
  if (status.failed()) return sqlFailed(status);
  // A status can be neither failed nor clean; that gives false with no report, so false here does
  // not prove an error was reported.
  return status.clean();
}

bool SyncDB::execute(ZString sql, const sql::Descriptor& input) {
  const sql::Status status = _mySqlca.ExecuteWith(sql, input);
  return status ? true : sqlFailed(status);
}

}  // namespace admintool::sync
