// Server-mode logins and changed credentials, both called from reader threads.
#include <string>

#include "base/text/wipe.h"
#include "config/connection_strings/connect_string.h"
#include "config/connection_strings/keyword_tables.h"
#include "config/data_sources/client_parms.h"
#include "sync/local/database/db_report.h"
#include "sync/local/database/sync_db.h"

namespace admintool::sync {
namespace {

constexpr char kLoginConnectionName[] = "DBTVsync_auth";
// User names are compared without case, also in a database whose texts respect it.
constexpr char kMayControl[] =
    "SELECT count( * )\n FROM sp_displayroles( :au_new_uid, 'expand_down' )\n WHERE ( upper( "
    "role_name ) = upper( :au_old_uid ) AND grant_type <> 'ADMIN ONLY' )\n OR ( role_name = "
    "'SYS_AUTH_DBA_ROLE' AND grant_type <> 'ADMIN ONLY' )\n OR upper( :au_old_uid ) = upper( "
    ":au_new_uid )";

// Ways of logging in other than the given password, and the places that could supply one. A
// login must never succeed on what the client was configured with.
constexpr client_key::Slot kOtherCredentials[] = {
    client_key::kEncryptedPassword, client_key::kIntegrated,     client_key::kKerberos,
    client_key::kSecurityToken,     client_key::kDataSourceName, client_key::kFileDataSourceName,
    client_key::kNewPassword,
};

bool IsEmpty(const char* text) { return text == nullptr || *text == '\0'; }

}  // namespace

bool SyncDB::AuthenticateUser(const char* uid, const char* pwd) {
  if (IsEmpty(uid) || IsEmpty(pwd)) return false;
  const std::lock_guard lock(_authConnMutex);
  if (!_initialized) return false;

  a_string_parms parms = _authStringParm;
  const std::string configured_uid = parms.get(client_key::kUserID);
  parms.set(client_key::kConnectionName, kLoginConnectionName);
  parms.set(client_key::kUserID, uid);
  parms.set(client_key::kPassword, pwd);
  for (const client_key::Slot slot : kOtherCredentials) parms.clear(slot);
  parms.set(client_key::kIgnoreSQLCONNECT, "YES");
  std::string connect = BuildConnectString(parms);
  const ScopedWipe wipe(connect);

  if (_authSqlca.Connect(connect).failed()) return false;
  uint32_t count = 0;
  const sql::Status checked = _authSqlca.Select({count}, kMayControl, uid, configured_uid);
  _authSqlca.Disconnect(connect).code();
  return checked.has_row() && count != 0;
}

bool SyncDB::ChangeConnectParms(const char* uid, const char* pwd) {
  const std::lock_guard lock(_connectParmsMutex);
  a_string_parms parms;
  if (ParseDBClientStringParms(_dbConnectString, parms) != PARSE_OK) {
    _errObj->GeneralErrorMsg(msg::kSyncDbParmsBad, dbmsg::kParmsBad);
    return false;
  }
  parms.set(client_key::kUserID, uid != nullptr ? uid : "");
  parms.set(client_key::kPassword, pwd != nullptr ? pwd : "");
  std::string connect = BuildConnectString(parms);
  a_string_parms reparsed;
  if (ParseEngString(connect, reparsed) != PARSE_OK) {
    _errObj->GeneralErrorMsg(msg::kSyncDbParmsBad, dbmsg::kParmsBad);
    return false;
  }
  _dbConnectString = std::move(connect);
  _dbStringParm = std::move(reparsed);
  return true;
}

}  // namespace admintool::sync
