// The synchronization definitions of one client run, held in memory: the subscription rows of the
// catalog (publication rows, remote-user rows and subscriptions), the synchronized tables with
// their columns and foreign keys, the scripted-upload procedures and one table set per
// subscription. SyncInfo loads them through its SyncDB, which it owns, keeps them sorted for the
// lookups that the log scan makes for every operation, and carries the in-memory copies of the
// synchronization state beside the calls that store it.
//
// Ownership: every row, article, column, key and script belongs to SyncInfo. A pointer handed out
// stays valid until the next unload, that is until the next ReloadSyncInfo or the destructor;
// a holder compares GetLoadIndex() to see that its pointers went stale.
//
// Only the synchronization worker thread uses a SyncInfo; lookups take no lock.
#pragma once

#include <sqldef.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/encoding/md5.h"
#include "base/text/redo_pos.h"
#include "locale/datetime/date.h"
#include "log/scanner/operation.h"
#include "log/source/scan_log.h"
#include "storage/log_records.h"
#include "sync/local/table_order.h"
#include "sync/local/verbosity.h"
#include "sync/report/option_report.h"

namespace admintool {
class CharsetInfo;
}

namespace admintool::sync {

class ExtendedStateParser;
class SyncDB;
class SyncError;
class SyncInfo;

// Longest owner, table, procedure and key name, in bytes.
inline constexpr size_t kSyncNameLen = 128;
// Room for a remote id: 128 characters and a terminator.
inline constexpr size_t kRemoteIdSize = 129;

// What the definitions need of the engine that runs the synchronizations. The engine implements
// it; the pointers it gives stay valid for the life of the SyncInfo.
class DbsyncMainBase {
 public:
  virtual VerbosityInfo* GetVerbosity() = 0;
  virtual SyncError* GetErrorObj() = 0;
  // True while a minimum table lock is in force (anything but TL_OFF); no conflict is retried then.
  virtual bool TableLockingInForce() const = 0;

 protected:
  ~DbsyncMainBase() = default;
};

// The kind of a publication.
enum SyncType : uint32_t {
  ST_LOGSCAN = 0,
  ST_SCRIPTED_UPLD = 1,
  ST_DNLD_ONLY = 2,
  ST_INVALID_TYPE = 3,
};

// Which scripted-upload procedure a script is.
enum ScriptType : uint32_t {
  ST_UPLD_INSERT = 0,
  ST_UPLD_DELETE = 1,
  ST_UPLD_UPDATE = 2,
  ST_INVALID = 256,
};

// A set of article indexes. A vector either owns its elements or uses a slice of a block that
// someone else owns (the article sets of all subscriptions share one block of SyncInfo). A copy
// always owns its elements.
class BitVector {
 public:
  BitVector() = default;
  BitVector(const BitVector& other);
  BitVector& operator=(const BitVector& other);
  BitVector(BitVector&&) noexcept = default;
  BitVector& operator=(BitVector&&) noexcept = default;

  // The number of 32-bit elements that bitCnt bits take.
  static uint32_t ElemsFor(uint32_t bitCnt) { return (bitCnt + 31) / 32; }

  // Owns room for bitCnt bits, all clear. False when the memory cannot be had.
  bool Initialize(uint32_t bitCnt);
  // Uses ElemsFor(bitCnt) elements at `elems`, which must outlive the vector; clears them.
  void Initialize(uint32_t bitCnt, uint32_t* elems);

  void SetZero();
  // An index at or above GetBitCnt() is ignored.
  void SetBit(uint32_t index);
  bool IsBitSet(uint32_t index) const;
  // Adds the members of `other`; indexes that this set cannot hold are left out.
  void BitwiseOR(const BitVector& other);
  // Whether the two sets have a member in common.
  bool IsOverlap(const BitVector& other) const;
  uint32_t GetBitCnt() const { return _bitCnt; }
  bool IsEmpty() const;

 private:
  uint32_t* _bits = nullptr;
  bool _freeBits = false;  // _bits points into _own
  uint32_t _bitCnt = 0;
  uint32_t _elemCnt = 0;
  std::vector<uint32_t> _own;
};

// One synchronized column.
struct Column {
  const char* _columnName = nullptr;
  uint16_t _domainId = 0;
  uint32_t _width = 0;      // bytes
  uint16_t _charWidth = 0;  // declared width in characters
  uint16_t _scale = 0;
  uint8_t _nullable : 1 = 0;
  uint8_t _primary : 1 = 0;
  uint8_t _charLenSemantics : 1 = 0;
  uint8_t _redefined : 1 = 0;  // the name belongs to the column's article (made from the log)

  const char* GetName() const { return _columnName; }
  uint16_t GetDomainId() const { return _domainId; }
  bool IsBlobDomain() const;
  uint32_t GetWidth() const { return _width; }
  uint16_t GetCharWidth() const { return _charWidth; }
  uint16_t GetScale() const { return _scale; }
  bool IsNullable() const { return _nullable != 0; }
  bool IsPrimary() const { return _primary != 0; }
  bool HasCharLenSemantics() const { return _charLenSemantics != 0; }

  // Adds the column's definition to the table-definition hash.
  void hash(md5_state_t* state) const;
};

// One foreign key of a synchronized table.
struct ForeignKey {
  uint32_t _fkeyID = 0;    // the key's index id
  uint32_t _ftableID = 0;  // the table that holds the key
  uint32_t _ptableID = 0;  // the referenced table
  char _role[kSyncNameLen + 1] = {};
};

// One scripted-upload procedure.
struct Script {
  char _owner[kSyncNameLen + 1] = {};
  char _name[kSyncNameLen + 1] = {};
  ScriptType _type = ST_INVALID;
  uint32_t _table_id = 0;
  uint32_t _pub_id = 0;
};

// Where the server connection's type and address came from: 0 nowhere, 1 the subscription, 2 the
// publication, 3 the remote user.
struct ServerConnectInfo {
  const char* type = nullptr;
  uint32_t type_level = 0;
  const char* addr = nullptr;
  uint32_t addr_level = 0;
};

}  // namespace admintool::sync

namespace admintool {

// One synchronized table. The log scanner refers to articles by this name. The sorter's view
// (TableArticle: id, owner, name) is the base, so that a table the sorter gives back is the
// article itself.
class Article : public sync::TableArticle {
 public:
  Article() = default;
  Article(const Article&) = delete;
  Article& operator=(const Article&) = delete;
  Article(Article&&) noexcept = default;
  Article& operator=(Article&&) noexcept = default;

  uint32_t GetTableId() const { return _tid; }
  const char* GetTableName() const { return _tableName; }
  const char* GetTableOwner() const { return _tableOwner; }
  uint32_t GetColumnCnt() const { return _columnListCnt; }
  const sync::Column* FindColumn(const char* name) const;  // without regard to case

  // Adds the table's definition to the table-definition hash.
  void hash(md5_state_t* state) const;

  // Whether the log's definition describes the article as it stands; *numSyncCol gets the number
  // of synchronized columns in the log's definition.
  bool IsTableDefTheSame(sync::SyncInfo* syncinfo, const a_log_table* tabledef,
                         uint32_t* numSyncCol) const;
  // Rebuilds the column list from the log's definition. False when it was already the same (or
  // the memory for the new columns cannot be had, in which case the article is unchanged).
  bool RedefineTable(sync::SyncInfo* syncinfo, const a_log_table* tabledef);

  // Sets the names the sorter and the lookups see (the base's owner and name too). A name longer
  // than sync::kSyncNameLen bytes is refused, never cut, and leaves the names as they were.
  bool SetNames(std::string_view tableOwner, std::string_view table);

  uint32_t _articleIndex = 0;  // position in table-id order; the article's bit in article sets
  char _tableName[sync::kSyncNameLen + 1] = {};
  char _tableOwner[sync::kSyncNameLen + 1] = {};
  sync::Column* _columnList = nullptr;  // column-id order
  uint32_t _columnListCnt = 0;
  sync::ForeignKey* _fkeyList = nullptr;
  uint32_t _fkeyListCnt = 0;
  uint16_t _byteCnt = 0;   // bytes of a packed row's bit area
  uint16_t _pkBitCnt = 0;  // bits of the primary-key columns
  uint32_t _pkColCnt = 0;
  bool _uploadOrderSet = false;
  sync::Column** _colsInUploadOrder = nullptr;  // room for one pointer per column
  bool _redefined = false;  // the columns below are the article's own, made from the log

 private:
  // What a redefinition made; the article owns it until the next unload.
  std::vector<sync::Column> _ownColumns;
  std::vector<sync::Column*> _ownUploadOrder;
  std::vector<std::unique_ptr<char[]>> _ownNames;
};

}  // namespace admintool

namespace admintool::sync {

using ::admintool::Article;

// One row of the synchronization catalog: a publication row (publication, no remote user), a
// remote-user row (remote user, no publication) or a subscription (both). The texts point into
// the string block of SyncInfo, except an extended state that the row owns.
struct SyssyncRow {
  SyssyncRow() = default;
  SyssyncRow(const SyssyncRow&) = delete;
  SyssyncRow& operator=(const SyssyncRow&) = delete;
  SyssyncRow(SyssyncRow&&) noexcept = default;
  SyssyncRow& operator=(SyssyncRow&&) noexcept = default;

  bool IsSubscription() const { return _siteName != nullptr && _pubName != nullptr; }
  // Replaces the extended state by an owned copy of `state` (empty: none). False without memory.
  bool SetExtendedState(std::string_view state);

  uint32_t _pid = 0;
  char* _pubName = nullptr;
  char* _subName = nullptr;
  uint32_t _syncId = 0;
  char* _siteName = nullptr;
  a_redo_pos _progress = kNoRedoPos;  // confirmed upload offset
  char* _option = nullptr;
  char* _serverConnect = nullptr;
  char* _serverConnType = nullptr;
  SyncType _syncType = ST_INVALID_TYPE;
  uint64_t _serverProtocolBits = 0;
  bool _extendedStateIsAllocated = false;
  char* _extendedState = nullptr;
  size_t _extendedState_len = 0;  // room of an owned extended state
  uint32_t _articlePtrsCnt = 0;
  Article** _articlePtrs = nullptr;
  SQLDATETIME _lastDownloadTime = {};
  SQLDATETIME _rollback_LDT = {};  // restored by a rollback
  SQLDATETIME _lastUploadTime = {};
  a_redo_pos _created = kNoRedoPos;
  a_redo_pos _logSent = kNoRedoPos;
  a_redo_pos _normalized_logSent = kNoRedoPos;  // _logSent, or _created when nothing was sent
  int32_t _generationNum = 0;
  BitVector* _articleBits = nullptr;

 private:
  std::unique_ptr<char[]> _ownedExtendedState;
};

// How messages name a subscription: by its name, or by its publication's when it has none.
inline const char* ShownName(const SyssyncRow& row) {
  if (row._subName != nullptr) return row._subName;
  return row._pubName != nullptr ? row._pubName : "";
}

// Load errors (GetError).
enum : uint16_t {
  SYNCINFO_OK = 0,
  SYNCINFO_NO_MEMORY = 1,
  SYNCINFO_NO_CONNECTION = 2,
  SYNCINFO_CANNOT_LOAD = 4,
};

class SyncInfo final : public SyncArticleSource, public TableCatalog {
 public:
  // Creates the SyncDB. The engine must outlive the object.
  SyncInfo(DbsyncMainBase* syncMain, const char* encryption_key);
  ~SyncInfo() override;
  SyncInfo(const SyncInfo&) = delete;
  SyncInfo& operator=(const SyncInfo&) = delete;

  // ---- Life cycle ----
  bool Initialize(const char* dbConnectParms);
  // Connects, then loads the definitions unless they are loaded. A failure leaves nothing loaded.
  bool LoadSyncInfo(bool reload);
  // Loads the definitions again; every pointer handed out before is stale afterwards.
  bool ReloadSyncInfo();

  SyncDB* GetSyncDB() const { return _syncDB.get(); }
  uint16_t GetError() const { return _error; }
  // 0 without error, 4 when memory ran out, else 1.
  int GetErrorAsExitCode() const;
  const CharsetInfo* GetDBCharsetInfo() const { return _dbCharsetInfo; }
  uint32_t GetLoadIndex() const { return _subscriptionLoadIndex; }
  a_date GetLoadedTime() const { return _loadedTime; }
  uint16_t GetCalculatedTimestampPrecision() const { return _timestampPrecision; }
  const char* GetRemoteId() const { return _remote_id; }
  bool SchemaChangedFromLog() const { return _schemaChanged; }
  void SetNoUpdates(bool noupdates) { _noupdates = noupdates; }
  bool GetNoUpdates() const { return _noupdates; }
  void SetConflictRetries(int32_t retries) { _maxConflictRetries = retries; }
  void SetConflictDetected(bool detected) { _conflictDetected = detected; }
  bool IsConflictDetected() const { return _conflictDetected; }
  SyncError* GetErrorObj() const { return _errObj; }
  bool IsLoaded() const { return _syncInfoLoaded; }

  // ---- Lookups: null or 0 when nothing matches ----
  Article* GetArticle(a_table_id tid) override;
  // A null usr matches any remote user of the publication.
  SyssyncRow* GetSubscription(uint32_t pid, const char* usr);
  SyssyncRow* GetSubscription(const char* subName);  // the name's case counts
  SyssyncRow* GetSubscription(uint32_t syncId);
  uint32_t GetSubscriptionCnt() const { return _subscriptionListCnt; }
  SyssyncRow* GetSubscriptionByIndex(uint32_t index);
  SyssyncRow* getUser(const char* name);  // without regard to case
  SyssyncRow* getPubOptNode(uint32_t pid);
  const Script* GetScript(uint32_t pubid, uint32_t tableid, ScriptType type) const;
  bool GetPublicationId(const char* pubName, uint32_t* pubId) const;
  const char* GetPublicationName(uint32_t pid);
  uint32_t GetArticleCnt() const { return _articleCnt; }
  Article* GetArticleByIndex(uint32_t index);
  uint32_t GetSiteIdCnt() const { return _userListCnt; }
  SyssyncRow* GetUserByIndex(uint32_t index);
  uint32_t GetPubOptCnt() const { return _pubOptListCnt; }
  uint64_t GetProtocolBits(const char* tvuser);
  void GetSiteOption(const SyssyncRow* sub, const char** subscription, const char** pub,
                     const char** user);
  void GetServerConnect(const SyssyncRow* sub, ServerConnectInfo* info);
  // The one subscription a command line or request means; reports why there is none (as
  // warnings when warn is set) and gives null then.
  SyssyncRow* InferSubscription(const char* pubName, const char* tvUser, bool warn);
  // The lowest log position that a log-scanning subscription or a replication agent still needs;
  // 0 when it cannot be read, so that no log is deleted.
  a_redo_pos GetLogConfirmed();
  // The domain under which a column of the log is packed.
  a_domain MapLogDomainId(const a_log_column* col);

  // ---- State updates (nothing is done, with success, while updates are off) ----
  bool UpdateProgress(SyssyncRow* sub, a_redo_pos progress);
  bool UpdateLogSent(SyssyncRow* sub, a_redo_pos logSent);
  bool UpdateLastDownloadTime(SyssyncRow* sub, const SQLDATETIME* time);
  bool UpdateGenNumAndLUT(SyssyncRow* sub, int32_t gen, const SQLDATETIME* ts);
  bool Commit(bool gen_msg);
  bool Rollback();
  void SetProtocolBits(const char* tvuser, uint64_t val);

  // ---- The restartable download of a remote user ----
  bool SetRestartableDnldState(const char* username, const char* fpath);
  bool ClearRestartableDnldState(const char* username);
  // The full path of the user's partly received download file; false when there is none.
  bool GetRestartableDnldState(const char* usr, std::string& fpath);

  // ---- Conflict retries ----
  void ResetConflictRetryState() { _conflictRetrying = false; }
  bool GetShouldDoConflictRetry();

  // ---- Table order ----
  // Adds the subscription's tables and their keys to the sorter and sorts. False for a missing
  // table or a failed sort (a cycle is reported by the sorter and still counts as sorted).
  bool FillTableSorter(TableSortBase* sorter, SyssyncRow* subscription, uint32_t syncIndex);
  bool AddNonPubTables(TableSortBase& sorter) override;
  bool GetTableName(TableSort_TableId tid, std::string& owner, std::string& table) override;

  // Applies character-length semantics (scale 1) to a character column.
  void SetCharLenSemanticsInfo(uint16_t domainId, uint32_t width, uint16_t scale, Column* col);

  // Copies a text with its terminator to *strBlockPtr, advances it and gives the copy. The block
  // is sized by the loader so that every row of the catalog fits.
  static char* AddToStrBlock(char** strBlockPtr, std::string_view text);

  // ---- Remote id and hashes ----
  bool createRemoteID();
  bool writeRemoteIDFile();
  void getTableDefHash(uint8_t* buf) const;
  void GetSchemaHash(uint8_t* buf) const;
  // For every table definition the log scan meets; always true.
  bool RedefineTable(const a_log_table* tabledef);
  // Whether RedefineTable would change the synchronized table's columns.
  bool RedefinitionChanges(const a_log_table* tabledef);

 private:
  bool loadRemoteID();
  bool loadSyssyncRows(bool reload);
  bool fetchSyssyncRows();
  bool loadArticles();
  bool loadColumnInfo();
  bool loadForeignKeys();
  bool loadScripts();
  bool fillTableBitVectors();
  void unloadSyssyncRows(bool reloading);
  void sortLists();
  void ldtCommitted();
  bool storeExtendedState(SyssyncRow* user, const ExtendedStateParser& parser);
  const CharsetInfo* utf8CharsetInfo();
  OptionReport& report();

  const CharsetInfo* _dbCharsetInfo = nullptr;
  const CharsetInfo* _utf8CharsetInfo = nullptr;
  uint16_t _timestampPrecision = 0;
  int32_t _maxConflictRetries = -1;  // -1: no limit
  int32_t _conflictRetries = 0;
  a_date _loadedTime = 0;
  uint32_t _subscriptionLoadIndex = 0;
  const CharsetInfo* _nativeCharsetInfo = nullptr;
  bool _syncInfoLoaded = false;
  bool _conflictRetrying = false;
  bool _conflictDetected = false;
  bool _noupdates = false;
  bool _uncommitted_ldt_change = false;

  std::vector<SyssyncRow> _sysSyncRowList;
  std::vector<char> _sysSyncStrBlock;
  SyssyncRow* _userList = nullptr;
  uint32_t _userListCnt = 0;
  SyssyncRow* _pubOptList = nullptr;
  uint32_t _pubOptListCnt = 0;
  SyssyncRow* _subscriptionList = nullptr;
  uint32_t _subscriptionListCnt = 0;
  std::vector<Article*> _subscriptionArticlePtrs;
  uint32_t _subscriptionArticlePtrCnt = 0;
  uint32_t _articleCnt = 0;
  std::vector<Article> _articleLst;
  uint32_t _columnCnt = 0;
  std::vector<Column> _columnLst;
  std::vector<Column*> _columnLogOrderBlock;
  std::vector<char> _columnNameBlock;
  uint32_t _fKeyCnt = 0;
  std::vector<ForeignKey> _fKeyList;
  uint32_t _scriptCnt = 0;
  std::vector<Script> _scriptList;
  std::vector<BitVector> _artOwnershipVectors;
  std::vector<uint32_t> _artOwnershipElems;
  char _remote_id[kRemoteIdSize] = {};
  bool _schemaChanged = false;
  uint8_t _tableDefHashOnLoad[kMd5DigestSize] = {};
  DbsyncMainBase* _syncMain;
  VerbosityInfo* _verbosity;
  SyncError* _errObj;
  std::unique_ptr<SyncDB> _syncDB;
  uint16_t _error = SYNCINFO_OK;
  std::unique_ptr<OptionReport> _report;
};

}  // namespace admintool::sync
