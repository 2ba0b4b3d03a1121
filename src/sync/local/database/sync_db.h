// The synchronization client's way into its local database: the database whose changes it uploads
// and into which it applies the download. SyncDB owns the connections of one client run, runs every
// statement of the client and reports every failing one by one rule (the SQL error rule):
//
//   - the first failing code since InitLastSqlcode is kept (GetLastSqlcode);
//   - the failure is reported as 8888/1401 with the code and the server's text, translated from
//     the database's character set;
//   - -1344 (the server rolled back this background connection because it blocked others) is
//     reported only the first time, followed by 19939/1227, and BackgroundConnRolledBack() turns
//     true; the engine ends the run with exit code 19;
//   - -308 (the connection to the server was lost) is reported only the first time after each
//     Connect: every statement after it fails the same way.
//
// Operations that run SQL return true on success and false after reporting, unless their comment
// says otherwise. Texts come back as std::string, so no catalog value can overrun a buffer.
//
// Connections, all on communication areas of their own:
//   main   "DBTVsync_main"   Connect; everything of the run.
//   error  "DBTVsync_error"  OpenErrorConnect; on the main area, current while it is open, for the
//                            user's error hooks. It is counted: the last close ends it.
//   login  "DBTVsync_auth"   AuthenticateUser; one server-mode login, closed again at once.
//
// Threads: everything runs on the synchronization worker except AuthenticateUser and
// ChangeConnectParms, which server-mode reader threads call. Each of those two holds a mutex of its
// own (logins one at a time; the main connection's parameters), so neither disturbs the worker.
#pragma once

#include <sqlca.h>
#include <sqlda.h>
#include <sqldef.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/key_value.h"
#include "base/text/redo_pos.h"
#include "sql/client/connection.h"
#include "sql/client/statement.h"
#include "sql/option_values.h"
#include "sync/local/table_order.h"
#include "sync/local/verbosity.h"

namespace admintool {
class Article;
class CharsetInfo;
class ToolHookList;
}  // namespace admintool

namespace admintool::sync {

class SyncError;
struct SyssyncRow;
struct Script;
using ::admintool::Article;

// The connection status word that the server keeps for the main connection.
namespace app_status {
inline constexpr uint32_t kRegistered = 0x00000001;    // registerApplication has run
inline constexpr uint32_t kRegistration = 0x00000002;  // the value handed to the registration
inline constexpr uint32_t kFailed = 0xFFFFFFFE;        // the registration failed
inline constexpr uint32_t kNotUploaded = 0x01000000;   // this connection's changes stay local
}  // namespace app_status

// Row count and longest texts of the subscription rows (lengths in bytes, without terminator).
// totalStringLen is the room that the texts of all rows need with their terminators.
struct SyssyncLenInfo {
  uint32_t maxSiteNameLen = 0;
  uint32_t maxOptionLen = 0;
  uint32_t maxServerConnectLen = 0;
  uint32_t maxServerConnTypeLen = 0;
  uint32_t maxExtStateLen = 0;
  uint32_t maxPubNameLen = 0;
  uint32_t maxSubNameLen = 0;
  uint32_t rowCnt = 0;
  uint32_t totalStringLen = 0;
};

// One synchronized column of one (publication, table) pair.
struct ColumnDefn {
  uint32_t pubId = 0;
  uint32_t tableId = 0;
  std::string colName;
  uint16_t domainId = 0;
  uint32_t width = 0;  // bytes
  uint16_t scale = 0;  // for character columns, 1 marks character-length semantics
  bool pkey = false;
  bool nullable = false;
};
using ColumnDef = ColumnDefn;

// One foreign key held by a synchronized table.
struct FKeyRow {
  uint32_t id = 0;     // the key's index id
  uint32_t fktid = 0;  // the table that holds the key
  uint32_t pktid = 0;  // the referenced table
  std::string role;    // the key's name
};

// Sees every row that goes into #hook_dict, before it is inserted (the hooks log them).
class HookDictReporter {
 public:
  virtual void ReportHookDictEntry(std::string_view name, std::string_view value) = 0;

 protected:
  ~HookDictReporter() = default;
};

class SyncDB final : public TableCatalog {
 public:
  // The pointers are the run's and must outlive the object. The key serves parameters that bring
  // no DatabaseKey of their own.
  SyncDB(VerbosityInfo* verbosity, SyncError* errObj, const char* encryption_key);
  ~SyncDB() override;
  SyncDB(const SyncDB&) = delete;
  SyncDB& operator=(const SyncDB&) = delete;

  // ---- Object and connections ----

  // Starts both communication areas and makes the main connect string from the user's parameters.
  bool Initialize(const char* dbConnectParms);
  // Opens and sets up the main connection; at once true when it is open. A failure leaves no
  // connection open and the status word 0.
  bool Connect();
  // Always leaves the main connection closed; false when closing reported an error.
  bool Disconnect();
  bool IsConnected() const { return _dbConnected; }

  // The first open connects "DBTVsync_error" and makes it current; a failure closes it again and
  // makes the main connection current. The last close makes the main connection current again.
  bool OpenErrorConnect(bool set_isolation_level_0);
  bool CloseErrorConnect();
  uint32_t ErrorConnectCount() const { return _errorConnectCnt; }

  // Whether `uid` with `pwd` may control this client: it is the configured user, or holds that
  // user's role or the DBA role. An empty user id or password is refused, and no configured
  // credential is ever used for the login. Reports nothing.
  bool AuthenticateUser(const char* uid, const char* pwd);
  // From the next Connect on, the main connection uses this user id and password.
  bool ChangeConnectParms(const char* uid, const char* pwd);

  // A copy, since a reader thread may change it.
  std::string GetConnectString() const;
  SQLCA* GetSQLca() { return &_mySqlca.ca(); }
  sql::Connection& GetConnection() { return _mySqlca; }
  const CharsetInfo* GetDBCharsetInfo() const { return _dbCharset; }
  SyncError* GetErrorObj() const { return _errObj; }
  VerbosityInfo* GetVerbosity() const { return _verbosity; }
  bool BackgroundConnRolledBack() const { return _backGrndConnRollback; }
  // The status word the server holds for this connection.
  uint32_t GetAppRegStatus() const { return _appRegStatus; }

  // The engine's switch for ending other users' connections that hold locks.
  void SetKillOtherConns(bool on) { _killOtherConns = on; }
  bool GetKillOtherConns() const { return _killOtherConns; }

  // Hands every #hook_dict row to `reporter` (null for none) before it is inserted.
  void SetHookDictReporter(HookDictReporter* reporter) { _hookDictReporter = reporter; }

  // ---- Errors and transactions ----

  an_sql_code GetLastSqlcode() const { return _lastSqlcode; }
  void InitLastSqlcode() { _lastSqlcode = 0; }
  // For callers that report an error themselves: keeps `c` (over an earlier code); -1344 marks the
  // background rollback and reports 19939/1227.
  void SetLastSqlcode(an_sql_code c);
  // Applies the SQL error rule to the area's current outcome and returns false.
  bool ReportSqlError();

  // The server's text of the current error in the operating system's character set.
  std::string getDBErrMsg(size_t len = kErrorTextSize) const;
  // `msg`, from `cs` to the operating system's character set. False when there is no converter
  // for the pair or the conversion fails; `out` is then unchanged.
  static bool TranslateMessage(const CharsetInfo* cs, std::string_view msg, std::string* out);

  // On the current connection.
  bool Commit();
  bool Rollback();
  bool ExecImmediateNoSuicide(const char* stmt);

  // ---- Connection options and single values ----

  bool SetBackgroundConn(bool on);
  bool TemporarilyDisableBackgroundConn(bool disable);
  bool SetTempFireTriggersOption(bool fire_triggers);
  bool SetTempWaitForCommitOption();
  // Digits of a second that stored timestamps keep, 0 to 6.
  bool CalculateTimestampPrecision(uint16_t* prec);
  // The path of the database file; empty on failure.
  bool GetDBF(std::string* file);
  // The stored remote id, cut to size - 1 bytes and terminated; empty when there is none.
  bool GetRemoteID(char* remote_id, size_t size);
  bool SetRemoteID(const char* remote_id);
  // The text of a stored certificate; none without a report when there is no such row.
  std::optional<std::string> GetCertificate(const char* name);
  // The definition of a stored synchronization profile; a missing one is reported.
  std::optional<std::string> GetSyncProfile(const char* n);
  // Server-mode event rows. Neither reports a failure.
  bool AddSyncEvent(const char* asr_opcode, uint32_t asr_connid, uint64_t* rowId);
  bool AddSyncEventParm(uint64_t rowId, uint32_t parmId, const char* parmVal);

  // ---- Catalog reads ----
  //
  // The Next operations set *done when no row is left, which is no failure. Call order: the length
  // information, the subscription rows, FillSchemaTempTables, then the tables, columns, foreign
  // keys and scripts, each cursor opened, read to its end and closed before the next.

  bool FillSchemaTempTables();
  bool GetSysSyncLenInfo(SyssyncLenInfo* info);

  bool OpenSyssyncRows();
  // Fills `site` from the next row. Every text that is not NULL is copied with its terminator to
  // *strBlockPtr, which advances, and `site` points there; a row whose texts do not fit before
  // strBlockEnd fails (the definitions changed while they were read). *nullPubId tells a row
  // without publication.
  bool NextSyssyncRow(SyssyncRow* site, char** strBlockPtr, const char* strBlockEnd,
                      bool* nullPubId, bool* done);
  bool CloseSyssyncRows();

  // articleCnt: distinct tables; articlePtrCnt: (publication, table) pairs. Tables come in
  // ascending id.
  bool OpenTableList(uint32_t* articleCnt, uint32_t* articlePtrCnt);
  bool NextTable(uint32_t* tid, std::string* tname, std::string* towner, bool* done);
  bool CloseTableList();

  // totalColNameLen: the room of all names with terminators. Columns come by publication, table
  // and column id.
  bool OpenColList(uint32_t* colCnt, uint32_t* totalColNameLen);
  bool NextColumn(ColumnDefn* col, bool* done);
  bool CloseColList();

  bool OpenFKeyList(uint32_t* keyCnt, uint32_t* colCnt);
  bool NextFKey(FKeyRow* key, bool* done);
  bool CloseFKeyList();

  // Scripts come by publication id, table id and type.
  bool OpenScriptList(uint32_t* scriptCnt);
  bool NextScript(Script* script, bool* done);
  bool CloseScriptList();

  // None for a NULL version.
  bool GetScriptVersion(uint32_t syncId, std::optional<std::string>* version);
  // Whether the subscriptions of one upload share one script version (NULL equals NULL only);
  // a difference is reported as 19725/1199 and gives false. *err is set when SQL failed, and the
  // caller must then fail as well.
  bool IsScriptVerConsistent(std::span<const SyssyncRow* const> subscriptions, bool* err);

  // All bits set when there is no position.
  bool GetTruncationPos(a_redo_pos* pos);
  bool GetMinConfirmSent(a_redo_pos* pos);

  // TableCatalog: every user table outside the publications with its foreign keys, and the owner
  // and name of a table.
  bool AddNonPubTables(TableSortBase& sorter) override;
  bool GetTableName(TableSort_TableId tid, std::string& owner, std::string& table) override;

  // ---- Hooks ----

  // The probe for the tool's hook procedures; GetNextHook is false at the end (no report) and on
  // failure (*err set).
  bool OpenHookList(const ToolHookList& hooklist);
  bool GetNextHook(std::string* userName, std::string* hookName, bool* err);
  bool CloseHookList();

  // Prepares the #hook_dict insert on the current connection into *stmt.
  bool prepHookDictInsert(sql::Statement* stmt);
  bool SetHookDictEntry(std::string_view name, std::string_view value);
  bool ClearHookDict();
  bool OpenHookDictEntries();
  // False at the end (no report) and on failure.
  bool GetNextHookDictEntry(std::string* name, std::string* value);
  bool CloseHookDictEntries();
  // The offset as its digits under HDP_rawrow and as the server's timestamp under
  // HDP_timestamprow.
  bool SetHookDictProgress(uint64_t HDP_progress, const char* HDP_rawrow,
                           const char* HDP_timestamprow);
  bool SetHookDictProgressFromCurrentTime(const char* HDP_name);

  // Progress values: milliseconds since 1900-01-01 00:00.
  bool GetCurTimeProgress(uint64_t* progress);
  bool ConvertTimestampToProgress(const char* tm, uint64_t* progress);

  // ---- Scripted upload ----

  // Calls owner.procname() and checks that its result set has the article's columns (twice for
  // an update script).
  bool OpenScriptResultSet(const char* owner, const char* procname, const Article* art,
                           bool updateScript);
  // The next row, also from further result sets of the same width; null on failure. The
  // descriptor stays valid until the next call or CloseScriptResultSet.
  SQLDA* NextScriptRow(const Script* script, bool* done);
  // A piece of a long value of column gbdColindex (from 0) of the current row, from byte
  // gbdOffset, into the caller's buf (a long-data record for the long types); null on failure.
  SQLDA* GetScriptBlobData(uint32_t gbdColindex, uint32_t gbdOffset, short coltype, void* buf,
                           uint32_t bufLen, short* indic);
  bool CloseScriptResultSet();
  // The host types of the row descriptor from the article's columns, variable i from column
  // i mod the column count.
  static void setSQLDATypes(const Article* art, SQLDA* sqlda, bool updateScript);

  // ---- Synchronization state, locks and integrity ----

  // Each commits.
  bool UpdateProgress(uint32_t uoPubId, const char* uoSiteName, a_redo_pos progress);
  bool UpdateLogSent(uint32_t ulsPubId, const char* ulsSiteName, a_redo_pos progress);
  // These leave the commit to the caller.
  bool UpdateLastDownloadTime(uint32_t uldtPubId, const char* uldtSiteName,
                              const SQLDATETIME& uldtTime);
  // Stores the last upload time (when given), then the generation number.
  bool UpdateGenNumAndLUT(uint32_t uldtPubId, const char* uldtSiteName, int32_t gen_num,
                          const SQLDATETIME* uldtTimePtr);
  bool SetProtocolBits(const char* tvuser, uint64_t val);
  bool SetUserExtendedState(const char* sesUserName, const char* sesState);

  bool LockSyncSchema(bool on);
  bool IsSyncSchemaLocked() const { return _schemaLocked; }
  // Locks one table WITH HOLD, until the connection ends. With dropConns, other connections that
  // hold locks on it are dropped, and the lock is tried up to six times.
  bool LockTable(const char* tabName, const char* tabOwner, a_table_lock_mode mode, bool dropConns,
                 bool suppressErrMsg);

  bool BeginRecordingCommits(a_redo_pos* pos);
  bool StopRecordingCommits();
  bool IsRecordingCommits() const { return _startedRecordingCommits; }

  // Marks (onOff) or unmarks this connection's changes as ones not to be uploaded. Pushes nest:
  // each pop restores the word of its own push. A pop without push fails.
  bool PushSetFiltering(bool onOff);
  bool PopFiltering();
  size_t FilteringDepth() const { return _appRegStatusPush.size(); }

  // A table with a row that breaks a foreign key, and the key's name.
  bool AnyRIConflicts(bool* is_ri_conflict, std::string* tabname, std::string* keyname);
  // Deletes the rows of fkArt that break its foreign key `role` towards pkArt; *deletedRows (when
  // given) receives how many.
  bool ResolveRIViolation(const Article* pkArt, const Article* fkArt, const char* role,
                          uint32_t* deletedRows = nullptr);

  static constexpr size_t kErrorTextSize = 256;

 private:
  // The SQL error rule for `status`, which failed; returns false.
  bool sqlFailed(const sql::Status& status);
  // A statement without result, reported by the rule when it fails.
  template <typename... Values>
  bool run(ZString sql, const Values&... values) {
    return execute(sql, sql::Bind({sql::Input(values)...}));
  }
  bool execute(ZString sql, const sql::Descriptor& input);
  // A single-row query; false (reported) when it fails or gives no row.
  template <typename... Values>
  bool select(sql::Into outputs, ZString sql, const Values&... values) {
    return selectRow(outputs, sql, sql::Bind({sql::Input(values)...}));
  }
  bool selectRow(sql::Outputs outputs, ZString sql, const sql::Descriptor& input);

  // The one catalog cursor that the definitions read at a time.
  bool openCatalogCursor(const char* name, ZString sql);
  // After a fetch: *done at the end; false (reported) on failure.
  bool catalogRow(bool fetched, bool* done);
  bool closeCatalogCursor();

  bool registerApplication();
  bool compatibleDBVer();
  bool setUpMainConnection();
  void closeFailedMainConnection();
  bool doSetBackgroundConn(bool on);
  bool setTempOption(const char* name, const char* value);
  bool closeErrorConnection();
  bool lockDroppingOthers(const std::string& lock, const char* tabName, const char* tabOwner);
  bool dropLockHolders(sql::Statement& holders, int32_t mine, const char* tabName,
                       const char* tabOwner);

  // The main connect string and its parsed parameters, under _connectParmsMutex.
  std::string mainConnectString() const;
  a_string_parms mainParameters() const;

  bool _dbConnected = false;
  bool _initialized = false;
  bool _firstConnect = true;
  bool _useBackgroundConn = false;
  bool _backGrndConnRollback = false;
  bool _connectionLost = false;  // -308 was reported since the last Connect

  sql::Connection _mySqlca;
  std::string _encryptionKey;

  mutable std::mutex _connectParmsMutex;  // guards the next two
  std::string _dbConnectString;
  a_string_parms _dbStringParm;

  an_sql_code _lastSqlcode = 0;
  uint32_t _appRegStatus = 0;
  std::vector<uint32_t> _appRegStatusPush;  // one saved word per open push

  bool _killOtherConns = false;
  bool _startedRecordingCommits = false;
  bool _schemaLocked = false;

  const CharsetInfo* _dbCharset = nullptr;

  sql::Statement _hookDictInsertStmt;
  sql::Statement _saved_hookDictInsertStmt;
  sql::Cursor _hookListCursor;
  sql::Cursor _hookDictCursor;
  sql::Cursor _catalogCursor;  // the catalog read under way (one at a time)
  sql::Cursor _scriptResultCursor;
  sql::Descriptor _scriptResultDA;  // one row of the result set, with data areas
  sql::Descriptor _resultCheckDA;   // counts the columns of a further result set
  struct BlobDAFree {
    void operator()(SQLDA* da) const { free_sqlda(da); }
  };
  std::unique_ptr<SQLDA, BlobDAFree> _scriptBlobDA;  // its data area is the caller's

  VerbosityInfo* _verbosity;
  SyncError* _errObj;
  HookDictReporter* _hookDictReporter = nullptr;

  std::string _errorConnectString;
  uint32_t _errorConnectCnt = 0;
  std::string _savedConnName;

  std::mutex _authConnMutex;  // one login at a time; guards the next two
  sql::Connection _authSqlca;
  a_string_parms _authStringParm;
};

}  // namespace admintool::sync
