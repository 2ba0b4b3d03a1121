#include "tools/start_database.h"

#include <cstring>
#include <utility>

#include "base/memory/allocate.h"
#include "messages/sql.h"
#include "report/exported.h"
#include "sql/client/connection.h"

namespace admintool {
namespace {

ToolResult Start(a_start_db& start, SQLCA& sqlca, const char* connectparms) {
  start.sqlca = &sqlca;
  start.connected = start.do_fini = false;
  start.string_connect = nullptr;
  sql::Connection db(sqlca);
  if (!db.Init()) {
    MessageByID(start.errorrtn, msg::kClientLibraryNotStarted);
    return ToolResult::kFailed;
  }
  start.do_fini = true;
  start.string_connect = ut_strdup(connectparms);
  if (db.Connect(connectparms)) {
    start.connected = true;
    return ToolResult::kOk;
  }
  SQLErrorMessage(&sqlca, start.errorrtn);
  StopDatabase(&start);
  return ToolResult::kNoConnection;
}

}  // namespace

void DisconnectFromDatabase(a_start_db& start) {
  if (start.connected) db_string_disconnect(start.sqlca, start.string_connect);
  start.connected = false;
}

}  // namespace admintool

using namespace admintool;

short StartDatabaseWithCA(a_start_db* start, SQLCA* sqlca, const char* connectparms,
                          MSG_CALLBACK errorrtn) {
  if (start == nullptr || sqlca == nullptr) return ADMINTOOL_FAILED;
  start->errorrtn = errorrtn;
  return RunExported(
      start, [&](a_start_db& record) { return Start(record, *sqlca, TextOrEmpty(connectparms)); });
}

void StopDatabase(a_start_db* start) {
  if (start == nullptr) return;
  DisconnectFromDatabase(*start);
  if (char* text = std::exchange(start->string_connect, nullptr)) {
    explicit_bzero(text, std::strlen(text));
    ut_free(text);
  }
  if (start->do_fini) db_fini(start->sqlca);
  start->do_fini = false;
}
