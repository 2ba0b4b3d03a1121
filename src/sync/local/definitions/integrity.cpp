// Referential integrity after a download: finding a row that breaks a foreign key, and deleting
// the rows of a table that break one of its keys.
#include <optional>
#include <string>

#include "sync/local/database/db_report.h"
#include "sync/local/database/sync_db.h"
#include "sync/local/definitions/sync_info.h"

namespace admintool::sync {
namespace {

constexpr const char* kCreateConflictVariables[] = {
    "create variable tzap varchar(128)",
    "create variable kzap varchar(128)",
};
constexpr const char* kDropConflictVariables[] = {"drop variable tzap", "drop variable kzap"};
constexpr char kCheckCommit[] = "call qd_check_commit( tzap, kzap )";
constexpr char kReadConflict[] = "select tzap, kzap from sys.dummy";

constexpr char kCreateDelete[] = "CREATE VARIABLE delStmt LONG VARCHAR";
constexpr char kDropDelete[] = "DROP VARIABLE delStmt";
constexpr char kDeleteLength[] = "SELECT BYTE_LENGTH( delStmt )\n ";
constexpr char kReadDelete[] = "SELECT delStmt\n ";
constexpr char kRunDelete[] = "begin execute immediate delStmt end";

// Builds in delStmt the DELETE of every row of the foreign table whose key columns are all set
// and match no row of the primary table. Inputs: foreign table id, primary table id, key name,
// foreign table id. Every name from the catalog goes in as a quoted identifier with its inner
// quotes doubled, so that no name can change the statement.
constexpr char kBuildDelete[] =
    "SELECT ( SELECT 'delete from \"' || replace( user_name, '\"', '\"\"' ) || '\".\"' || "
    "replace( table_name, '\"', '\"\"' )          || '\" from \"' || replace( user_name, '\"', "
    "'\"\"' ) || '\".\"' || replace( table_name, '\"', '\"\"' ) \t || '\" ft where not exists ('  "
    " FROM sys.systab JOIN sys.sysuser   WHERE table_id = :? ) || ( SELECT ' select 1 from \"'    "
    "     || replace( user_name, '\"', '\"\"' ) || '\".\"' || replace( table_name, '\"', '\"\"' "
    ") || '\" pt where  '   FROM sys.systab JOIN sys.sysuser   WHERE table_id = :? ) || ( SELECT "
    "list( '( ft.\"' || replace( scf.column_name, '\"', '\"\"' ) || '\" = ' || 'pt.\"' || "
    "replace( scp.column_name, '\"', '\"\"' ) || '\" )',   '  and  ' ) || '  )  and  (  '|| "
    "list( 'ft.\"' || replace( scf.column_name, '\"', '\"\"' ) || '\" is not null',          '  "
    "and  ' ) || '  ) '   FROM sys.sysfkey fk JOIN sys.sysidx idxf        ON( fk.foreign_table_id "
    "= idxf.table_id            AND fk.foreign_index_id = idxf.index_id            AND "
    "idxf.index_category=2 )       JOIN sys.sysidxcol icf          ON( idxf.table_id = "
    "icf.table_id              AND idxf.index_id = icf.index_id )        JOIN sys.systabcol scf  "
    "        ON( icf.column_id = scf.column_id              AND icf.table_id = scf.table_id )    "
    "    JOIN sys.systabcol scp          ON( icf.primary_column_id = scp.column_id              "
    "AND fk.primary_table_id = scp.table_id )   WHERE idxf.index_name = :?         AND "
    "fk.foreign_table_id = :? ) INTO delStmt ";

}  // namespace

bool SyncDB::AnyRIConflicts(bool* is_ri_conflict, std::string* tabname, std::string* keyname) {
  size_t created = 0;
  bool ok = true;
  for (const char* statement : kCreateConflictVariables) {
    if (!(ok = run(statement))) break;
    ++created;
  }
  std::optional<std::string> table;
  std::optional<std::string> key;
  ok = ok && run(kCheckCommit) && select({table, key}, kReadConflict);
  // The variables go on every path, or the next check could not create them.
  for (size_t i = 0; i < created; ++i) {
    const sql::Status dropped = _mySqlca.Execute(kDropConflictVariables[i]);
    if (ok && dropped.failed()) ok = sqlFailed(dropped);
  }
  if (!ok) return false;
  *is_ri_conflict = table && !table->empty() && key && !key->empty();
  if (*is_ri_conflict) {
    *tabname = *table;
    *keyname = *key;
  }
  return true;
}

bool SyncDB::ResolveRIViolation(const Article* pkArt, const Article* fkArt, const char* role,
                                uint32_t* deletedRows) {
  if (deletedRows != nullptr) *deletedRows = 0;
  if (!run(kCreateDelete)) return false;
  const uint32_t fk_table = fkArt->_tid;
  const uint32_t pk_table = pkArt->_tid;
  bool ok = run(kBuildDelete, fk_table, pk_table, role, fk_table);
  if (ok && _verbosity->download) {
    uint32_t length = 0;
    std::string text;
    ok = select({length}, kDeleteLength) && select({text}, kReadDelete);
    if (ok)
      SyncOutput::OutputMsgByID(DMT_MSG, dbmsg::kRiDeleteStatement, msg::kSyncRiDeleteStatement,
                                text);
  }
  if (ok) {
    const sql::Status deleted = _mySqlca.Execute(kRunDelete);
    if (deleted.failed()) {
      ok = sqlFailed(deleted);
    } else {
      const auto rows = static_cast<uint32_t>(deleted.rows() > 0 ? deleted.rows() : 0);
      if (deletedRows != nullptr) *deletedRows = rows;
      if (_verbosity->min) {
        SyncOutput::OutputMsgByID(DMT_MSG, dbmsg::kRiRowsDeleted, msg::kSyncRiRowsDeleted, rows);
      }
    }
  }
  const sql::Status dropped = _mySqlca.Execute(kDropDelete);
  if (ok && dropped.failed()) ok = sqlFailed(dropped);
  return ok;
}

}  // namespace admintool::sync
