// The listing of a database's collations. Its cursor lives in the caller's area between the calls.
#include <admintool/collate.h>

#include "messages/sql.h"
#include "report/exported.h"
#include "sql/client/connection.h"
#include "sql/cursors/sqlca_calls.h"
#include "tools/start_database.h"

namespace admintool {
namespace {

constexpr char kCursor[] = "C_COLLATE";
constexpr size_t kMaxLabelLength = 10;
constexpr size_t kMaxNameLength = 127;

// Reports an error.
bool Succeeded(const SQLCA& sqlca, MSG_CALLBACK errorrtn) {
  if (sqlca.sqlcode < 0) SQLErrorMessage(&sqlca, errorrtn);
  return sqlca.sqlcode >= 0 && sqlca.sqlcode != SQLC_NOT_FOUND;
}

bool Setup(a_syscoll_info& ci, SQLCA& sqlca, MSG_CALLBACK errorrtn) {
  ci.start.errorrtn = errorrtn;
  if (ci.start.version != ADMINTOOL_VERSION) {
    BadVersion(ci.start.version, errorrtn);
    return false;
  }
  // Starting an area again would make it forget its connection.
  sql::Connection db(sqlca);
  if (!(ci.start.do_fini && ci.start.sqlca == &sqlca) && !db.Init()) {
    MessageByID(errorrtn, msg::kClientLibraryNotStarted);
    return false;
  }
  uint32_t table_id = 0;
  (void)db.Select({table_id},
                  "SELECT table_id FROM SYS.SYSTABLE\n WHERE table_name = 'SYSCOLLATION'");
  if (!Succeeded(sqlca, errorrtn)) return false;

  constexpr char kQuery[] =
      "SELECT collation_label, collation_name\n FROM SYS.SYSCOLLATION\n ORDER BY collation_id";
  a_sql_statement_number statement = 0;
  if (prepareStatement(sqlca, kQuery, statement, /*for_update=*/false)) {
    openCursor(sqlca, kCursor, statement, nullptr);
  }
  ci.cursor_open = Succeeded(sqlca, errorrtn);
  return ci.cursor_open;
}

bool ReadNext(a_syscoll_info& ci, SQLCA& sqlca, MSG_CALLBACK errorrtn) {
  static sql::Descriptor row(2);
  row[0].Allocate(DT_STRING, kMaxLabelLength);
  row[1].Allocate(DT_STRING, kMaxNameLength);
  dbpp_fetch(&sqlca, kCursor, SQL_FETCH_RELATIVE, 1, row.get(), 0, 0);
  ci.collation_label = row[0].c_str();
  ci.collation_name = row[1].c_str();
  return Succeeded(sqlca, errorrtn);
}

bool Finish(a_syscoll_info& ci, SQLCA& sqlca, MSG_CALLBACK errorrtn) {
  if (ci.cursor_open && !closeCursor(sqlca, kCursor) && !Succeeded(sqlca, errorrtn)) return false;
  ci.cursor_open = false;
  DisconnectFromDatabase(ci.start);
  db_fini(&sqlca);
  StopDatabase(&ci.start);
  return true;
}

short RunStep(bool (*step)(a_syscoll_info&, SQLCA&, MSG_CALLBACK), a_syscoll_info* ci, SQLCA* sqlca,
              MSG_CALLBACK errorrtn) {
  if (ci == nullptr || sqlca == nullptr) return ADMINTOOL_FAILED;
  return static_cast<short>(RunGuarded(
      errorrtn, [&] { return step(*ci, *sqlca, errorrtn) ? ADMINTOOL_OK : ADMINTOOL_FAILED; }));
}

}  // namespace
}  // namespace admintool

short SetupReadCollationNamesWithCA(a_syscoll_info* ci, SQLCA* sqlca, MSG_CALLBACK errorrtn) {
  return admintool::RunStep(admintool::Setup, ci, sqlca, errorrtn);
}

short ReadCollationNameWithCA(a_syscoll_info* ci, SQLCA* sqlca, MSG_CALLBACK errorrtn) {
  return admintool::RunStep(admintool::ReadNext, ci, sqlca, errorrtn);
}

short FiniReadCollationNamesWithCA(a_syscoll_info* ci, SQLCA* sqlca, MSG_CALLBACK errorrtn) {
  return admintool::RunStep(admintool::Finish, ci, sqlca, errorrtn);
}
