// Reads of the synchronization catalog: the subscription rows, the synchronized tables with their
// columns and foreign keys, the scripted-upload procedures, script versions, truncation positions
// and the tables outside all publications.
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>

#include "sync/local/database/db_report.h"
#include "sync/local/database/sync_db.h"
#include "sync/local/definitions/sync_info.h"

namespace admintool::sync {
namespace {

// The order matters: dbsync_tables and dbsync_cols are filled from dbsync_pubs, so that table
// comes first. Each table is emptied before it is filled, so the list can run again on the same
// connection. The last statement adds every column of a table for which the publication lists no
// columns of its own; it has to follow the insert whose gaps it looks for.
constexpr const char* kFillWorkingTables[] = {
    "DELETE FROM dbsync_pubs",
    "INSERT INTO dbsync_pubs\n SELECT DISTINCT publication_id\n FROM sys.syssync\n WHERE "
    "publication_id IS NOT NULL\n AND site_name IS NOT NULL\n AND type = 'D'",
    "DELETE FROM dbsync_tables",
    "INSERT INTO dbsync_tables\n SELECT DISTINCT a.table_id\n FROM dbsync_pubs pl INNER JOIN "
    "SYS.SYSARTICLE a\n ON pl.pid = a.publication_id\n ORDER BY a.table_id",
    "DELETE FROM dbsync_cols",
    "INSERT INTO dbsync_cols\n SELECT p.pid, c.table_id, c.column_id\n FROM dbsync_pubs p JOIN "
    "sys.sysarticlecol c\n ON p.pid = c.publication_id",
    "INSERT INTO dbsync_cols\n SELECT p.pid, a.table_id, c.column_id\n FROM dbsync_pubs p JOIN "
    "sys.sysarticle a ON (a.publication_id = p.pid)\n JOIN sys.systabcol c ON a.table_id = "
    "c.table_id\n WHERE NOT EXISTS( SELECT *\n FROM dbsync_cols\n WHERE pid = p.pid AND tid = "
    "a.table_id )",
};

// Each row has seven texts, so it needs seven terminators.
constexpr char kLenInfo[] =
    "SELECT COUNT( * ),\n MAX( IF s.site_name IS NULL THEN 0\n ELSE BYTE_LENGTH( s.site_name ) "
    "ENDIF ),\n MAX( IF s.\"option\" IS NULL THEN 0\n ELSE BYTE_LENGTH( s.\"option\" ) ENDIF ),\n "
    "MAX( IF s.server_connect IS NULL THEN 0\n ELSE BYTE_LENGTH( s.server_connect ) ENDIF ),\n "
    "MAX( IF s.server_conn_type IS NULL THEN 0\n ELSE BYTE_LENGTH( s.server_conn_type ) ENDIF "
    "),\n MAX( IF s.extended_state IS NULL THEN 0\n ELSE BYTE_LENGTH( s.extended_state ) ENDIF "
    "),\n MAX( IF s.subscription_name IS NULL THEN 0\n ELSE BYTE_LENGTH( s.subscription_name ) "
    "ENDIF ),\n MAX( IF p.publication_name IS NULL THEN 0\n ELSE BYTE_LENGTH( p.publication_name "
    ") ENDIF ),\n SUM( 7 + BYTE_LENGTH( STRING( s.site_name, s.\"option\",\n s.server_connect, "
    "s.server_conn_type,\n s.extended_state, s.subscription_name,\n p.publication_name )))\n FROM "
    "SYS.SYSSYNC s LEFT OUTER JOIN SYS.SYSPUBLICATION p\n WHERE s.type = 'D'";

// The select list has to keep the order of the arguments in NextSyssyncRow. The outer join keeps
// subscriptions that have no publication, so the publication's name and type can be NULL. Rows
// without a site name sort first, then the others by publication and site.
constexpr char kSyncSites[] =
    "SELECT s.sync_id, s.publication_id, s.progress, s.site_name, s.\"option\",\n "
    "s.server_connect, s.server_conn_type,\n IFNULL( s.last_download_time, DATETIME( "
    "'1900-01-01' ),\n s.last_download_time ),\n s.last_upload_time, s.created, s.log_sent, "
    "s.generation_number,\n s.extended_state, s.subscription_name,\n s.server_protocol,\n "
    "p.publication_name, p.sync_type\n FROM SYS.SYSSYNC s LEFT OUTER JOIN SYS.SYSPUBLICATION p\n "
    "WHERE s.type = 'D'\n ORDER BY\n \n \n ( IF s.site_name IS NULL THEN 0 ELSE 1 ENDIF ),\n "
    "s.publication_id, s.site_name";

// The first count is of publication and table pairs, the second of different tables: one table in
// two publications gives 2 and 1.
constexpr char kTableCounts[] =
    "SELECT count(*), count( distinct table_id )\n FROM dbsync_pubs pl JOIN sys.sysarticle a\n ON "
    "pl.pid = a.publication_id";
constexpr char kTableList[] =
    "SELECT tl.tid, t.table_name, u.user_name\n FROM dbsync_tables tl JOIN SYS.SYSTAB t ON tl.tid "
    "= t.table_id\n KEY JOIN SYS.SYSUSER u\n ORDER BY table_id";
// The sum leaves room for a terminator after each name: columns "id" and "name" give 3 + 5 = 8.
constexpr char kColumnCounts[] =
    "SELECT count( * ), sum( byte_length( column_name ) + 1 )\n FROM dbsync_cols dc INNER JOIN "
    "systabcol c\n ON dc.tid = c.table_id AND dc.cid = c.column_id";
// The last column is 1 when the column belongs to index 0 of its table, which NextColumn takes as
// the primary key. The outer join keeps the columns outside that index.
constexpr char kColumnList[] =
    "SELECT dc.pid, dc.tid,\n c.column_name, c.domain_id, c.width, c.scale,\n IF c.nulls='Y' "
    "THEN 1 ELSE 0 ENDIF,\n IF ic.sequence IS NULL THEN 0 ELSE 1 ENDIF\n FROM dbsync_cols dc "
    "INNER JOIN systabcol c\n ON dc.tid = c.table_id AND dc.cid = c.column_id\n LEFT OUTER JOIN "
    "SYS.SYSIDXCOL ic\n ON ( ic.table_id = c.table_id\n AND ic.column_id = c.column_id AND "
    "ic.index_id = 0)\n ORDER BY dc.pid, dc.tid, dc.cid";
constexpr char kFKeyCount[] =
    "SELECT count(*)\n FROM dbsync_tables t join SYS.SYSFKEY f\n ON (f.foreign_table_id = t.tid)";
constexpr char kFKeyColumnCount[] =
    "SELECT count(*)\n FROM dbsync_tables t JOIN SYS.SYSFKEY f\n ON ( f.foreign_table_id = t.tid "
    ")";
// The outer join keeps a foreign key that has no matching index row; its index name is then NULL.
constexpr char kFKeyList[] =
    "SELECT f.foreign_table_id, f.foreign_index_id,\n f.primary_table_id, i.index_name\n FROM "
    "dbsync_tables t\n JOIN SYS.SYSFKEY f ON (f.foreign_table_id = t.tid)\n LEFT OUTER JOIN "
    "SYS.SYSIDX i\n ON (f.foreign_table_id = i.table_id AND\n f.foreign_index_id = i.index_id )\n "
    "ORDER BY t.tid, f.foreign_index_id";
constexpr char kScriptCount[] = "SELECT count(*)\n FROM SYS.SYSSYNCSCRIPT";
constexpr char kScriptList[] =
    "SELECT p.publication_id, t.table_id, s.type,\n u.user_name, pr.proc_name\n FROM "
    "SYS.SYSSYNCSCRIPT s\n JOIN ( SYS.SYSPROCEDURE pr KEY JOIN SYS.SYSUSER u )\n ON ( "
    "pr.object_id = s.proc_object_id )\n JOIN SYS.SYSTAB t\n ON ( t.object_id = "
    "s.table_object_id )\n JOIN SYS.SYSPUBLICATION p\n ON ( p.object_id = s.pub_object_id )\n "
    "ORDER BY p.publication_id, t.table_id, s.type";
constexpr char kScriptVersion[] =
    "SELECT script_version\n FROM sys.syssync\n WHERE sync_id = :GSV_syncId";
// IsScriptVerConsistent puts the comma-separated ids between this head and the tail.
constexpr char kScriptVersionsHead[] =
    "SELECT sync_id, script_version FROM sys.syssync WHERE sync_id in ( ";
constexpr char kScriptVersionsTail[] = " );";
// min() skips NULL and still returns one row when nothing matches, so GetTruncationPos has to
// accept a NULL result.
constexpr char kTruncationPos[] =
    "SELECT min( s.progress )\n FROM SYS.SYSSYNC s JOIN SYS.SYSPUBLICATION p\n WHERE "
    "s.publication_id IS NOT NULL\n AND s.site_name IS NOT NULL\n AND s.progress IS NOT NULL\n "
    "AND p.sync_type = 0";
constexpr char kMinConfirmSentSubscribed[] =
    "SELECT min(confirm_sent)\n FROM SYS.SYSREMOTEUSER ru, SYS.SYSSUBSCRIPTION sub\n WHERE "
    "ru.user_id = sub.user_id\n AND sub.started IS NOT NULL";
constexpr char kMinConfirmSent[] = "SELECT min(confirm_sent)\n FROM SYS.SYSREMOTEUSER";
// A table without foreign keys still gives one row, with a NULL primary table. The order by table
// id keeps the rows of one table together, and AddNonPubTables relies on that.
constexpr char kAllTableFKeys[] =
    "SELECT t.table_id, fk.primary_table_id\n FROM SYS.SYSTAB t LEFT OUTER JOIN SYS.SYSFKEY fk\n "
    "ON t.table_id = fk.foreign_table_id\n WHERE t.creator <> 0\n AND t.table_type_str <> "
    "'VIEW'\n AND NOT t.table_name IN (SELECT name FROM excludeobject\n WHERE type = 'u' OR type "
    "= 'e')\n ORDER BY t.table_id";
constexpr char kTableName[] =
    "SELECT t.table_name, u.user_name\n FROM SYS.SYSTAB t KEY JOIN SYS.SYSUSER u\n WHERE "
    "t.table_id = :tid";

// NULL in the catalog means that there is no position, which is kept apart from offset 0.
a_redo_pos PositionOf(const std::optional<int64_t>& offset) {
  return offset ? static_cast<a_redo_pos>(*offset) : kNoRedoPos;
}

// The texts of one subscription row, in the order in which they go to the string block.
struct RowTexts {
  std::optional<std::string> site_name, option, server_connect, server_conn_type, extended_state,
      subscription_name, publication_name;

  // Counts exactly what ToBlock writes: a NULL text takes nothing and an empty one takes its
  // terminator. "ab", an empty text and five NULLs need 3 + 1 = 4 bytes.
  size_t Room() const {
    size_t room = 0;
    for (const auto* text : {&site_name, &option, &server_connect, &server_conn_type,
                             &extended_state, &subscription_name, &publication_name}) {
      if (*text) room += (*text)->size() + 1;
    }
    return room;
  }
};

// Copies `text` with its terminator to *block, which advances; none for NULL.
char* ToBlock(char** block, const std::optional<std::string>& text) {
  // NULL stays a null pointer, so a reader can tell it from an empty text, which points at a
  // terminator.
  if (!text) return nullptr;
  char* copy = *block;
  std::memcpy(copy, text->data(), text->size());
  copy[text->size()] = '\0';
  *block += text->size() + 1;
  return copy;
}

// A catalog name into a name field; false when it is too long for it.
template <size_t N>
bool CopyName(char (&field)[N], const std::string& name) {
  // One byte is kept for the terminator: a field of 8 takes a name of 7 bytes and refuses one of
  // 8.
  if (name.size() >= N) return false;
  // std::string::copy writes no terminator but returns the number of bytes copied, which is the
  // index where it belongs.
  field[name.copy(field, N - 1)] = '\0';
  return true;
}

}  // namespace

// ---- The working tables ----

bool SyncDB::FillSchemaTempTables() {
  // Stops at the first statement that fails, so a false result can leave the working tables partly
  // filled.
  for (const char* statement : kFillWorkingTables) {
    if (!run(statement)) return false;
  }
  _mySqlca.ca().sqlcode = SQLC_OK;  // no rows counts as success
  return true;
}

// ---- Cursors of the catalog ----

bool SyncDB::openCatalogCursor(const char* name, ZString sql) {
  // All lists that go through this method share the one _catalogCursor, so a list has to be read
  // and closed before the next is opened.
  _catalogCursor = _mySqlca.Open({.name = name}, sql);
  return _catalogCursor.status() ? true : sqlFailed(_catalogCursor.status());
}

// Turns the result of a fetch into three outcomes: a row gives true with *done false, the end
// gives true with *done true, and an error takes the sqlFailed path with *done false. Callers
// therefore check the return value before *done.
bool SyncDB::catalogRow(bool fetched, bool* done) {
  *done = false;
  if (fetched) return true;
  // Next gives false both at the end and on an error; only the cursor's status tells them apart.
  const sql::Status& status = _catalogCursor.status();
  if (status.failed()) return sqlFailed(status);
  *done = true;
  return true;
}

bool SyncDB::closeCatalogCursor() {
  const sql::Status status = _catalogCursor.Close();
  return status ? true : sqlFailed(status);
}

// ---- Subscription rows ----

bool SyncDB::GetSysSyncLenInfo(SyssyncLenInfo* info) {
  // Read into a local first, so *info keeps its old values when the select fails.
  SyssyncLenInfo read;
  if (!select({read.rowCnt, read.maxSiteNameLen, read.maxOptionLen, read.maxServerConnectLen,
               read.maxServerConnTypeLen, read.maxExtStateLen, read.maxSubNameLen,
               read.maxPubNameLen, read.totalStringLen},
              kLenInfo)) {
    _errObj->GeneralErrorMsg(msg::kSyncDefinitionsUnloadable, dbmsg::kDefinitionsUnloadable);
    return false;
  }
  *info = read;
  return true;
}

bool SyncDB::OpenSyssyncRows() {
  if (openCatalogCursor("SI_SYNCSITES", kSyncSites)) return true;
  _errObj->GeneralErrorMsg(msg::kSyncDefinitionsUnloadable, dbmsg::kDefinitionsUnloadable);
  return false;
}

// Reads one subscription into *site and its texts into the caller's string block, moving
// *strBlockPtr past them. The row's text fields point into that block, so it has to outlive them.
// On the end of the rows or a failure, neither *site nor the block is touched.
bool SyncDB::NextSyssyncRow(SyssyncRow* site, char** strBlockPtr, const char* strBlockEnd,
                            bool* nullPubId, bool* done) {
  // Columns that can be NULL are read into optionals; the fields of the row get their substitutes
  // further down.
  uint32_t sync_id = 0;
  std::optional<uint32_t> pid;
  std::optional<int64_t> progress, created, log_sent, protocol;
  std::optional<SQLDATETIME> last_download;
  SQLDATETIME last_upload = {};
  int32_t generation = 0;
  std::optional<uint32_t> sync_type;
  RowTexts texts;
  const bool fetched = _catalogCursor.Next(
      sync_id, pid, progress, texts.site_name, texts.option, texts.server_connect,
      texts.server_conn_type, last_download, last_upload, created, log_sent, generation,
      texts.extended_state, texts.subscription_name, protocol, texts.publication_name, sync_type);
  if (!catalogRow(fetched, done)) return false;
  if (*done) return true;

  // An empty extended state is treated as NULL, as SyssyncRow::SetExtendedState does, and takes no
  // byte in the block.
  if (texts.extended_state && texts.extended_state->empty()) texts.extended_state.reset();
  // The room for all seven texts is checked before the first is copied, so the ToBlock calls below
  // need no checks of their own. *strBlockPtr must not be past strBlockEnd, or the difference
  // would turn into a huge size.
  if (texts.Room() > static_cast<size_t>(strBlockEnd - *strBlockPtr)) {
    // The catalog grew after its texts were measured; the caller says that the load failed.
    _errObj->GeneralErrorMsg(msg::kSyncDefinitionsChanged, dbmsg::kDefinitionsUnloadable);
    return false;
  }
  site->_syncId = sync_id;
  // A missing publication is stored as 0, so *nullPubId is what tells the caller that the column
  // was NULL.
  site->_pid = pid.value_or(0);
  *nullPubId = !pid.has_value();
  site->_progress = PositionOf(progress);
  site->_siteName = ToBlock(strBlockPtr, texts.site_name);
  site->_option = ToBlock(strBlockPtr, texts.option);
  site->_serverConnect = ToBlock(strBlockPtr, texts.server_connect);
  site->_serverConnType = ToBlock(strBlockPtr, texts.server_conn_type);
  site->_lastDownloadTime = last_download.value_or(SQLDATETIME{});
  // A time just loaded is also the one a rollback goes back to, until UpdateLastDownloadTime
  // changes it.
  site->_rollback_LDT = site->_lastDownloadTime;
  site->_lastUploadTime = last_upload;
  site->_created = PositionOf(created);
  site->_logSent = PositionOf(log_sent);
  // While nothing has been sent, the position counts from the subscription's creation. With
  // created 500 and log_sent NULL, _logSent is kNoRedoPos and this field is 500.
  site->_normalized_logSent = log_sent ? site->_logSent : site->_created;
  site->_generationNum = generation;
  // The text lives in the string block, not in a buffer of the row's own; SetExtendedState
  // switches to such a buffer.
  site->_extendedStateIsAllocated = false;
  site->_extendedState_len = 0;
  site->_extendedState = ToBlock(strBlockPtr, texts.extended_state);
  site->_subName = ToBlock(strBlockPtr, texts.subscription_name);
  site->_serverProtocolBits = static_cast<uint64_t>(protocol.value_or(0));
  site->_pubName = ToBlock(strBlockPtr, texts.publication_name);
  // The type comes from the publication, so a subscription without one gets ST_INVALID_TYPE.
  site->_syncType = sync_type ? static_cast<SyncType>(*sync_type) : ST_INVALID_TYPE;
  return true;
}

bool SyncDB::CloseSyssyncRows() { return closeCatalogCursor(); }

// ---- Tables, columns, foreign keys and scripts ----

bool SyncDB::OpenTableList(uint32_t* articleCnt, uint32_t* articlePtrCnt) {
  // The targets follow the select list: pairs first, then different tables. If the counts can't be
  // read, the cursor is not opened.
  return select({*articlePtrCnt, *articleCnt}, kTableCounts) &&
         openCatalogCursor("TABLE_LIST", kTableList);
}

bool SyncDB::NextTable(uint32_t* tid, std::string* tname, std::string* towner, bool* done) {
  return catalogRow(_catalogCursor.Next(*tid, *tname, *towner), done);
}

bool SyncDB::CloseTableList() { return closeCatalogCursor(); }

bool SyncDB::OpenColList(uint32_t* colCnt, uint32_t* totalColNameLen) {
  return select({*colCnt, *totalColNameLen}, kColumnCounts) &&
         openCatalogCursor("COLUMN_LIST1", kColumnList);
}

bool SyncDB::NextColumn(ColumnDefn* col, bool* done) {
  // The query returns both flags as 1 or 0, so they are fetched as integers and turned into
  // booleans afterwards.
  uint16_t nullable = 0;
  uint16_t pkey = 0;
  const bool fetched = _catalogCursor.Next(col->pubId, col->tableId, col->colName, col->domainId,
                                           col->width, col->scale, nullable, pkey);
  // These run even when no row was fetched, so the contents of *col count only when the call
  // returns true with *done false.
  col->nullable = nullable != 0;
  col->pkey = pkey != 0;
  return catalogRow(fetched, done);
}

bool SyncDB::CloseColList() { return closeCatalogCursor(); }

bool SyncDB::OpenFKeyList(uint32_t* keyCnt, uint32_t* colCnt) {
  return select({*keyCnt}, kFKeyCount) && select({*colCnt}, kFKeyColumnCount) &&
         openCatalogCursor("FOREIGN_KEYS", kFKeyList);
}

bool SyncDB::NextFKey(FKeyRow* key, bool* done) {
  return catalogRow(_catalogCursor.Next(key->fktid, key->id, key->pktid, key->role), done);
}

bool SyncDB::CloseFKeyList() { return closeCatalogCursor(); }

bool SyncDB::OpenScriptList(uint32_t* scriptCnt) {
  return select({*scriptCnt}, kScriptCount) && openCatalogCursor("SCRIPT_LIST", kScriptList);
}

bool SyncDB::NextScript(Script* script, bool* done) {
  // The names are fetched into strings because the fields of Script have a fixed size, and
  // CopyName has to see the full length.
  uint32_t type = ST_INVALID;
  std::string owner;
  std::string name;
  const bool fetched = _catalogCursor.Next(script->_pub_id, script->_table_id, type, owner, name);
  if (!catalogRow(fetched, done)) return false;
  if (*done) return true;
  script->_type = static_cast<ScriptType>(type);
  // A name that doesn't fit fails the load; a shortened one could refer to another procedure.
  if (CopyName(script->_owner, owner) && CopyName(script->_name, name)) return true;
  _errObj->GeneralErrorMsg(msg::kSyncDefinitionsUnloadable, dbmsg::kDefinitionsUnloadable);
  return false;
}

bool SyncDB::CloseScriptList() { return closeCatalogCursor(); }

// ---- Script versions ----

bool SyncDB::GetScriptVersion(uint32_t syncId, std::optional<std::string>* version) {
  // Cleared first, so a failed read can't leave the version of an earlier call behind.
  version->reset();
  const sql::Status status = _mySqlca.Select({*version}, kScriptVersion, syncId);
  return status ? true : sqlFailed(status);
}

// Returns false only when two versions differ, and that has been reported by then. A database
// error returns true with *err true, so a true result means agreement only while *err is false.
bool SyncDB::IsScriptVerConsistent(std::span<const SyssyncRow* const> subscriptions, bool* err) {
  *err = true;
  // Fewer than two subscriptions can't disagree, and an empty list would make an IN clause without
  // values.
  if (subscriptions.size() < 2) {
    *err = false;
    return true;
  }
  std::string text = kScriptVersionsHead;
  std::unordered_map<uint32_t, const char*> names;
  for (const SyssyncRow* sub : subscriptions) {
    // Subscriptions 4, 7 and 9 give "4,7,9". The test compares pointers, so the first subscription
    // may appear only once in the span.
    if (sub != subscriptions.front()) text += ',';
    text += std::to_string(sub->_syncId);
    // The message takes both names as C strings, so a missing name becomes an empty one.
    names.emplace(sub->_syncId, sub->_subName != nullptr ? sub->_subName : "");
  }
  text += kScriptVersionsTail;

  sql::Cursor rows = _mySqlca.Open({.name = "C2"}, text);
  if (rows.status().failed()) {
    sqlFailed(rows.status());
    return true;
  }
  uint32_t first_id = 0;
  std::optional<std::string> first_version;
  bool consistent = true;
  if (rows.Next(first_id, first_version)) {
    uint32_t id = 0;
    std::optional<std::string> version;
    while (consistent && rows.Next(id, version)) {
      // Comparing optionals makes two NULL versions equal, while NULL differs from every text,
      // even an empty one.
      if (version == first_version) continue;
      _errObj->GeneralErrorMsg(msg::kSyncScriptVersionsDiffer, dbmsg::kScriptVersionsDiffer,
                               names[first_id], names[id]);
      consistent = false;
    }
  }
  // Both Next calls also give false on an error, so the status decides whether the comparison saw
  // all it needed.
  if (rows.status().failed()) {
    sqlFailed(rows.status());
    return true;
  }
  const sql::Status closed = rows.Close();
  if (closed.failed()) {
    sqlFailed(closed);
    return true;
  }
  *err = false;
  return consistent;
}

// ---- Positions ----

bool SyncDB::GetTruncationPos(a_redo_pos* pos) {
  // Stays empty when no subscription matches; PositionOf then gives kNoRedoPos, and the call still
  // succeeds.
  std::optional<int64_t> lowest;
  const sql::Status status = _mySqlca.Select({lowest}, kTruncationPos);
  if (status.failed()) return sqlFailed(status);
  *pos = PositionOf(lowest);
  return true;
}

bool SyncDB::GetMinConfirmSent(a_redo_pos* pos) {
  std::optional<int64_t> lowest;
  sql::Status status = _mySqlca.Select({lowest}, kMinConfirmSentSubscribed);
  if (status.failed()) return sqlFailed(status);
  // No started subscription supplied a value, so the minimum over all remote users is taken
  // instead. If that is NULL too, the result is kNoRedoPos.
  if (!lowest) {
    status = _mySqlca.Select({lowest}, kMinConfirmSent);
    if (status.failed()) return sqlFailed(status);
  }
  *pos = PositionOf(lowest);
  return true;
}

// ---- What the table order reads ----

bool SyncDB::AddNonPubTables(TableSortBase& sorter) {
  // A local cursor is used here, so a list open in _catalogCursor is not disturbed.
  sql::Cursor rows = _mySqlca.Open({.name = "ALL_TABLE_FKEYS"}, kAllTableFKeys);
  if (rows.status().failed()) return sqlFailed(rows.status());
  TableSort_Table* current = nullptr;
  uint32_t tid = 0;
  std::optional<uint32_t> referenced;
  while (rows.Next(tid, referenced)) {
    // A new entry starts when the table id changes. The rows (5, 2), (5, 3) and (8, NULL) add
    // table 5 with two foreign keys and table 8 with none.
    if (current == nullptr || current->id() != tid) current = sorter.AddNonPubTable(tid);
    if (referenced) sorter.AddForeignKey(current, *referenced);
  }
  if (rows.status().failed()) return sqlFailed(rows.status());
  const sql::Status closed = rows.Close();
  return closed ? true : sqlFailed(closed);
}

bool SyncDB::GetTableName(TableSort_TableId tid, std::string& owner, std::string& table) {
  // The query returns the table name before the owner, the reverse of this method's parameters.
  return select({table, owner}, kTableName, tid);
}

}  // namespace admintool::sync
