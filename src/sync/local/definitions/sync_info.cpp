// The life cycle of the synchronization definitions: construction, loading, reloading, unloading.
#include "sync/local/definitions/sync_info.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "locale/charset/ut_locale.h"
#include "locale/datetime/clock.h"
#include "messages/sync.h"
#include "sync/local/database/db_report.h"
#include "sync/local/database/sync_db.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"
#include "sync/rows/packed_row.h"

namespace admintool::sync {

namespace {

constexpr uint32_t kLoadingMsg = 1019;
constexpr uint32_t kNoMemoryErr = 1402;

// Frees the elements and the room.
template <typename T>
void Release(std::vector<T>& list) {
  // The swap hands the old storage to a temporary that frees it at once; clear() would keep the
  // capacity.
  std::vector<T>().swap(list);
}

// The static object lives until the program ends, so a SyncInfo may keep its address. Those built
// without a verbosity of their own share it.
VerbosityInfo& QuietVerbosity() {
  static VerbosityInfo quiet;
  return quiet;
}

}  // namespace

// A missing main object, or one without a verbosity or error object, is replaced by a fallback, so
// the methods below use both pointers without a null test. The SyncDB is made in the body because
// it takes these two members. Nothing connects yet.
SyncInfo::SyncInfo(DbsyncMainBase* syncMain, const char* encryption_key)
    : _nativeCharsetInfo(UTLocale::FindOSCharset()),
      _syncMain(syncMain),
      _verbosity(syncMain != nullptr && syncMain->GetVerbosity() != nullptr
                     ? syncMain->GetVerbosity()
                     : &QuietVerbosity()),
      _errObj(syncMain != nullptr && syncMain->GetErrorObj() != nullptr
                  ? syncMain->GetErrorObj()
                  : SyncError::GetSyncError()),
      _report(std::make_unique<HubReport>()) {
  _syncDB = std::make_unique<SyncDB>(_verbosity, _errObj, encryption_key);
}

SyncInfo::~SyncInfo() {
  // The unloading below works on the lists alone and does not need the database object.
  _syncDB.reset();
  unloadSyssyncRows(false);
}

bool SyncInfo::Initialize(const char* dbConnectParms) {
  return _syncDB->Initialize(dbConnectParms);
}

// Lack of memory has its own exit code, 4; the other errors share 1.
int SyncInfo::GetErrorAsExitCode() const {
  if (_error == SYNCINFO_OK) return 0;
  return _error == SYNCINFO_NO_MEMORY ? 4 : 1;
}

OptionReport& SyncInfo::report() { return *_report; }

// Connects, reads the database-wide settings, then lets loadSyssyncRows fill the lists. On failure
// after the connection the lists are unloaded and _error gives the reason, so a caller sees either
// a full set of definitions or none. With reload true the subscription rows may keep their
// addresses.
bool SyncInfo::LoadSyncInfo(bool reload) {
  _error = SYNCINFO_OK;
  if (!_syncDB->Connect()) {
    _error = SYNCINFO_NO_CONNECTION;
    return false;
  }
  // This test follows Connect, so a call with the definitions already loaded still asks for the
  // connection.
  if (_syncInfoLoaded) return true;
  if (_verbosity->min)
    SyncOutput::OutputMsgByID(DMT_MSG, kLoadingMsg, msg::kSyncLoadingDefinitions);

  bool loaded = false;
  try {
    _dbCharsetInfo = _syncDB->GetDBCharsetInfo();
    if (_dbCharsetInfo == nullptr || !_syncDB->CalculateTimestampPrecision(&_timestampPrecision) ||
        !loadRemoteID()) {
      _error = SYNCINFO_CANNOT_LOAD;
    } else {
      loaded = loadSyssyncRows(reload);
    }
  } catch (const std::bad_alloc&) {
    // A catalog read may have been under way; the next load opens its cursor again.
    _syncDB->CloseSyssyncRows();
    _syncDB->CloseTableList();
    _syncDB->CloseColList();
    _syncDB->CloseFKeyList();
    _syncDB->CloseScriptList();
    _error = SYNCINFO_NO_MEMORY;
    _errObj->GeneralErrorMsg(msg::kSyncNoMemoryForRows, kNoMemoryErr);
    _errObj->GeneralErrorMsg(msg::kSyncDefinitionsUnloadable, dbmsg::kDefinitionsUnloadable);
  }

  if (!loaded) {
    // A step that failed may have set a more exact error, which must stay.
    if (_error == SYNCINFO_OK) _error = SYNCINFO_CANNOT_LOAD;
    // A failed load must not leave the hash of an earlier load behind.
    std::memset(_tableDefHashOnLoad, 0, sizeof _tableDefHashOnLoad);
    unloadSyssyncRows(false);
    return false;
  }
  getTableDefHash(_tableDefHashOnLoad);
  _syncInfoLoaded = true;
  _schemaChanged = false;
  return true;
}

bool SyncInfo::ReloadSyncInfo() {
  // The old tables stay until the new ones are loaded; then they go with what redefinitions made.
  std::vector<Article> oldArticles = std::move(_articleLst);
  // Moving a vector hands over its buffer without moving the elements, so the pointers from the
  // old articles to their columns, order slots and names stay valid until these locals are
  // destroyed on return.
  std::vector<Column> oldColumns = std::move(_columnLst);
  std::vector<Column*> oldOrder = std::move(_columnLogOrderBlock);
  std::vector<char> oldNames = std::move(_columnNameBlock);
  // This also clears _syncInfoLoaded; otherwise LoadSyncInfo would find the definitions loaded and
  // return without reading anything.
  unloadSyssyncRows(true);
  LoadSyncInfo(true);
  // LoadSyncInfo returns before its own clean-up when the connection fails, so the blanked rows
  // are released here.
  if (_error != SYNCINFO_OK) unloadSyssyncRows(false);
  return _error == SYNCINFO_OK;
}

// For a reload the subscription rows are blanked but keep their places, and the article and column
// lists are left alone because ReloadSyncInfo has already moved them out. Otherwise everything is
// freed. It can be called again on lists that are already empty.
void SyncInfo::unloadSyssyncRows(bool reloading) {
  if (reloading) {
    for (SyssyncRow& row : _sysSyncRowList) row = SyssyncRow();
  } else {
    Release(_sysSyncRowList);
  }
  // These three point into _sysSyncRowList, so they are reset in both cases; fetchSyssyncRows sets
  // them again.
  _userList = _pubOptList = _subscriptionList = nullptr;
  _userListCnt = _pubOptListCnt = _subscriptionListCnt = 0;
  Release(_sysSyncStrBlock);
  Release(_subscriptionArticlePtrs);
  _subscriptionArticlePtrCnt = 0;
  Release(_fKeyList);
  _fKeyCnt = 0;
  Release(_scriptList);
  _scriptCnt = 0;
  Release(_artOwnershipVectors);
  Release(_artOwnershipElems);
  _syncInfoLoaded = false;
  if (!reloading) {
    Release(_articleLst);
    Release(_columnLst);
    Release(_columnLogOrderBlock);
    Release(_columnNameBlock);
  }
  _articleCnt = 0;
  _columnCnt = 0;
}

// ---- The subscription rows ----

char* SyncInfo::AddToStrBlock(char** strBlockPtr, std::string_view text) {
  // The caller must have made sure of text.size() + 1 free bytes, since no end is passed in.
  // Copying "abc" moves the block pointer on by 4, past the terminator.
  char* copy = *strBlockPtr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  *strBlockPtr = copy + text.size() + 1;
  return copy;
}

// The row list and the string block get their full size before the fetch, because rows hold
// pointers into the block and other lists point at rows; growing either later would break those
// pointers.
bool SyncInfo::loadSyssyncRows(bool reload) {
  SyssyncLenInfo lengths;
  if (!_syncDB->GetSysSyncLenInfo(&lengths)) {
    _error = SYNCINFO_CANNOT_LOAD;
    return false;
  }

  // The rows keep their places when a reload finds as many as before.
  if (!reload || _sysSyncRowList.size() != lengths.rowCnt) Release(_sysSyncRowList);
  if (_sysSyncRowList.empty()) _sysSyncRowList.resize(lengths.rowCnt);
  // The count allows six terminators a row; a row may have seven texts.
  _sysSyncStrBlock.assign(size_t{lengths.totalStringLen} + lengths.rowCnt, '\0');

  if (!fetchSyssyncRows()) {
    if (_error == SYNCINFO_OK) _error = SYNCINFO_CANNOT_LOAD;
    return false;
  }
  // The order matters: loadArticles fills the table lists of the subscriptions just fetched,
  // foreign keys look up their articles, and the bit vectors need both the table lists and the
  // final article indexes.
  if (!_syncDB->CloseSyssyncRows() || !_syncDB->FillSchemaTempTables() || !loadArticles() ||
      !loadForeignKeys() || !loadScripts() || !fillTableBitVectors()) {
    _error = SYNCINFO_CANNOT_LOAD;
    _errObj->GeneralErrorMsg(msg::kSyncDefinitionsUnloadable, dbmsg::kDefinitionsUnloadable);
    return false;
  }
  _loadedTime = jnow();
  return true;
}

bool SyncInfo::fetchSyssyncRows() {
  if (!_syncDB->OpenSyssyncRows()) return false;
  ++_subscriptionLoadIndex;

  char* strBlock = _sysSyncStrBlock.data();
  const char* strBlockEnd = strBlock + _sysSyncStrBlock.size();
  // Publication rows come first, then remote-user rows, then subscriptions.
  enum { kPublications, kUsers, kSubscriptions } state = kPublications;
  uint32_t counts[3] = {0, 0, 0};
  uint32_t rows = 0;
  for (;;) {
    SyssyncRow row;
    bool nullPubId = false;
    bool done = false;
    if (!_syncDB->NextSyssyncRow(&row, &strBlock, strBlockEnd, &nullPubId, &done)) {
      _syncDB->CloseSyssyncRows();
      _errObj->GeneralErrorMsg(msg::kSyncDefinitionsUnloadable, dbmsg::kDefinitionsUnloadable);
      return false;
    }
    if (done) break;
    // The list is not grown here; one row more than was counted ends the load with an error.
    if (rows == _sysSyncRowList.size()) {
      // A row was added after the rows were counted.
      _syncDB->CloseSyssyncRows();
      _errObj->GeneralErrorMsg(msg::kSyncDefinitionsChanged, dbmsg::kDefinitionsUnloadable);
      _errObj->GeneralErrorMsg(msg::kSyncDefinitionsUnloadable, dbmsg::kDefinitionsUnloadable);
      return false;
    }
    row._articlePtrs = nullptr;
    row._articlePtrsCnt = 0;
    row._rollback_LDT = row._lastDownloadTime;
    // The state only moves forward. A site name ends the publications, and a site name with a
    // publication id ends the users. Both tests run for the same row, so with no user rows the
    // first subscription moves straight from the first state to the last.
    if (state == kPublications && row._siteName != nullptr) state = kUsers;
    if (state == kUsers && row._siteName != nullptr && !nullPubId) state = kSubscriptions;
    ++counts[state];
    _sysSyncRowList[rows++] = std::move(row);
  }
  // Rows that went away after the count leave their places at the end unused.
  _sysSyncRowList.resize(rows);

  // The three lists are neighbouring slices of one vector. Counts of 2, 1 and 3 put the
  // publications at 0, the users at 2 and the subscriptions at 3.
  SyssyncRow* base = _sysSyncRowList.data();
  _pubOptList = base;
  _pubOptListCnt = counts[kPublications];
  _userList = base + counts[kPublications];
  _userListCnt = counts[kUsers];
  _subscriptionList = _userList + counts[kUsers];
  _subscriptionListCnt = counts[kSubscriptions];
  sortLists();
  return true;
}

// ---- Tables and columns ----

bool SyncInfo::loadArticles() {
  // The second count is of publication and table pairs. It sizes the block from which
  // loadColumnInfo gives each publication its part.
  uint32_t articleCnt = 0;
  uint32_t pairCnt = 0;
  if (!_syncDB->OpenTableList(&articleCnt, &pairCnt)) return false;
  _articleLst = std::vector<Article>(articleCnt);
  _subscriptionArticlePtrs.assign(pairCnt, nullptr);
  _subscriptionArticlePtrCnt = pairCnt;

  uint32_t count = 0;
  for (;;) {
    uint32_t tid = 0;
    std::string name;
    std::string owner;
    bool done = false;
    if (!_syncDB->NextTable(&tid, &name, &owner, &done)) {
      _syncDB->CloseTableList();
      return false;
    }
    if (done) break;
    // More tables than were counted mean that the catalog changed between the count and the read;
    // the load fails rather than grow the list.
    if (count == articleCnt) {
      _syncDB->CloseTableList();
      _errObj->GeneralErrorMsg(msg::kSyncDefinitionsChanged, dbmsg::kDefinitionsUnloadable);
      return false;
    }
    Article& article = _articleLst[count++];
    article._tid = tid;
    if (!article.SetNames(owner, name)) {
      _syncDB->CloseTableList();
      return false;
    }
  }
  _articleLst.resize(count);
  if (!_syncDB->CloseTableList()) return false;

  // The lookups are binary searches by table id.
  std::sort(_articleLst.begin(), _articleLst.end(),
            [](const Article& a, const Article& b) { return a._tid < b._tid; });
  // The index is the place after the sort, and fillTableBitVectors uses it as the bit number, so
  // it cannot be set while the tables are being read.
  for (uint32_t i = 0; i < count; ++i) _articleLst[i]._articleIndex = i;
  _articleCnt = count;
  // Columns wait until the sort is done: from here on subscriptions keep pointers to articles, and
  // moving an article would make them point at the wrong table.
  return loadColumnInfo();
}

bool SyncInfo::loadColumnInfo() {
  // One pass over rows grouped by publication and table builds two things: the table list of each
  // publication and the column list of each table. The target vectors are sized first, so pointers
  // into them hold while they fill.
  uint32_t colCnt = 0;
  uint32_t nameRoom = 0;
  if (!_syncDB->OpenColList(&colCnt, &nameRoom)) return false;
  _columnLst.assign(colCnt, Column());
  _columnLogOrderBlock.assign(colCnt, nullptr);
  _columnNameBlock.assign(nameRoom, '\0');

  size_t nameUsed = 0;
  uint32_t columnUsed = 0;
  uint32_t pairUsed = 0;
  SyssyncRow* const subsEnd = _subscriptionList + _subscriptionListCnt;
  SyssyncRow* sub = nullptr;
  Article* article = nullptr;
  bool filling = false;
  uint32_t groupPub = 0;
  uint32_t groupTable = 0;
  uint32_t bits = 0;
  bool failed = false;
  bool changed = false;

  for (;;) {
    ColumnDefn def;
    bool done = false;
    if (!_syncDB->NextColumn(&def, &done)) {
      failed = true;
      break;
    }
    if (done) break;

    // The null test covers the first row, whose ids might equal the starting zeros.
    if (article == nullptr || def.pubId != groupPub || def.tableId != groupTable) {
      // A new (publication, table) group.
      if (sub == nullptr || sub->_pid != def.pubId) {
        // The search goes on from the current subscription and never turns back, so the column
        // rows must bring publications in the order of _subscriptionList. For publication ids 5,
        // 5, 9 the first 5 is filled, and the search for 9 passes over the second.
        SyssyncRow* next = sub == nullptr ? _subscriptionList : sub + 1;
        while (next < subsEnd && next->_pid != def.pubId) ++next;
        if (next == subsEnd) {
          changed = true;
          break;
        }
        sub = next;
        sub->_articlePtrs = _subscriptionArticlePtrs.data() + pairUsed;
        sub->_articlePtrsCnt = 0;
      }
      article = GetArticle(def.tableId);
      // An unknown table or a pair beyond the count again means that the catalog changed during
      // the load.
      if (article == nullptr || pairUsed == _subscriptionArticlePtrs.size()) {
        changed = true;
        break;
      }
      sub->_articlePtrs[sub->_articlePtrsCnt++] = article;
      ++pairUsed;
      groupPub = def.pubId;
      groupTable = def.tableId;
      // No column list yet means that this is the first publication to bring the table. A later
      // one just adds the article to its own table list.
      filling = article->_columnList == nullptr;
      if (filling) {
        article->_columnList = _columnLst.data() + columnUsed;
        // The order slots start at the same offset as the columns, so each table has as many slots
        // as columns.
        article->_colsInUploadOrder = _columnLogOrderBlock.data() + columnUsed;
        article->_uploadOrderSet = false;
        bits = 0;
      }
    }
    // A table that another publication described first keeps that description.
    if (!filling) continue;

    // The extra byte is for the terminator. This test keeps nameUsed from passing nameRoom, so the
    // unsigned difference cannot wrap round.
    if (columnUsed == _columnLst.size() || def.colName.size() + 1 > nameRoom - nameUsed) {
      changed = true;
      break;
    }
    Column& col = _columnLst[columnUsed++];
    char* name = _columnNameBlock.data() + nameUsed;
    std::memcpy(name, def.colName.c_str(), def.colName.size() + 1);
    nameUsed += def.colName.size() + 1;
    col._columnName = name;
    col._domainId = def.domainId;
    col._width = def.width;
    col._scale = def.scale;
    col._nullable = def.nullable ? 1 : 0;
    col._primary = def.pkey ? 1 : 0;
    SetCharLenSemanticsInfo(def.domainId, def.width, def.scale, &col);
    const uint32_t colBits =
        RPBitsForDomain(static_cast<a_defined_domain>(col._domainId), col._nullable != 0);
    bits += colBits;
    ++article->_columnListCnt;
    // Rounds up to whole bytes: 8 bits take 1 byte and 9 take (9 + 7) / 8 = 2. It is worked out
    // again after each column, so it fits the columns read so far.
    article->_byteCnt = static_cast<uint16_t>((bits + 7) / 8);
    if (col._primary != 0) {
      article->_pkBitCnt = static_cast<uint16_t>(article->_pkBitCnt + colBits);
      ++article->_pkColCnt;
    }
  }
  // The loop leaves by break on failure too, so the cursor is closed here before the outcome is
  // looked at.
  const bool closed = _syncDB->CloseColList();
  if (changed)
    _errObj->GeneralErrorMsg(msg::kSyncDefinitionsChanged, dbmsg::kDefinitionsUnloadable);
  if (failed || changed || !closed) return false;
  _columnCnt = columnUsed;

  // Subscriptions of one publication share the table list of the first of them.
  for (uint32_t i = 1; i < _subscriptionListCnt; ++i) {
    // The pass above filled the first subscription of a publication. Copying from the neighbour
    // carries its list along a run, so for ids 5, 5, 5 the third takes it from the second. This
    // needs subscriptions of one publication to stand together.
    SyssyncRow& cur = _subscriptionList[i];
    const SyssyncRow& prev = _subscriptionList[i - 1];
    if (cur._pid == prev._pid) {
      cur._articlePtrs = prev._articlePtrs;
      cur._articlePtrsCnt = prev._articlePtrsCnt;
    }
  }
  return true;
}

bool SyncInfo::loadForeignKeys() {
  // Each article gets a slice of _fKeyList, so the rows must come grouped by foreign table: a
  // table met again later would start a new slice and lose the first.
  uint32_t keyCnt = 0;
  uint32_t colCnt = 0;
  if (!_syncDB->OpenFKeyList(&keyCnt, &colCnt)) return false;
  _fKeyList.assign(keyCnt, ForeignKey());

  uint32_t used = 0;
  Article* article = nullptr;
  bool failed = false;
  bool changed = false;
  for (;;) {
    FKeyRow key;
    bool done = false;
    if (!_syncDB->NextFKey(&key, &done)) {
      failed = true;
      break;
    }
    if (done) break;
    if (article == nullptr || article->_tid != key.fktid) {
      article = GetArticle(key.fktid);
      if (article == nullptr) {
        changed = true;
        break;
      }
      article->_fkeyList = _fKeyList.data() + used;
      article->_fkeyListCnt = 0;
    }
    // A key of several columns comes once per column.
    if (article->_fkeyListCnt > 0 &&
        article->_fkeyList[article->_fkeyListCnt - 1]._fkeyID == key.id) {
      // The comparison is with the last key stored, so the rows of one key must follow each other.
      // Skipping comes before the room test, because a repeated row takes no slot.
      continue;
    }
    if (used == _fKeyList.size()) {
      changed = true;
      break;
    }
    ForeignKey& stored = _fKeyList[used++];
    stored._fkeyID = key.id;
    stored._ftableID = key.fktid;
    stored._ptableID = key.pktid;
    // A longer role is cut to kSyncNameLen bytes; the terminator then goes at index kSyncNameLen,
    // so the field needs one byte more than that.
    const size_t roleLen = std::min(key.role.size(), kSyncNameLen);
    std::memcpy(stored._role, key.role.data(), roleLen);
    stored._role[roleLen] = '\0';
    ++article->_fkeyListCnt;
  }
  const bool closed = _syncDB->CloseFKeyList();
  if (changed)
    _errObj->GeneralErrorMsg(msg::kSyncDefinitionsChanged, dbmsg::kDefinitionsUnloadable);
  _fKeyCnt = used;
  return !failed && !changed && closed;
}

bool SyncInfo::loadScripts() {
  uint32_t count = 0;
  if (!_syncDB->OpenScriptList(&count)) return false;
  _scriptList.assign(count, Script());
  uint32_t used = 0;
  bool failed = false;
  bool changed = false;
  for (;;) {
    Script script;
    bool done = false;
    if (!_syncDB->NextScript(&script, &done)) {
      failed = true;
      break;
    }
    if (done) break;
    if (used == count) {
      changed = true;
      break;
    }
    _scriptList[used++] = script;
  }
  const bool closed = _syncDB->CloseScriptList();
  if (changed)
    _errObj->GeneralErrorMsg(msg::kSyncDefinitionsChanged, dbmsg::kDefinitionsUnloadable);
  // Scripts that vanished after the count leave empty entries, which must go before the sort could
  // mix them with real ones.
  _scriptList.resize(used);
  _scriptCnt = used;
  std::sort(_scriptList.begin(), _scriptList.end(), [](const Script& a, const Script& b) {
    // The order is by publication, then table, then type: publication 1, table 7 comes before
    // publication 2, table 3.
    if (a._pub_id != b._pub_id) return a._pub_id < b._pub_id;
    if (a._table_id != b._table_id) return a._table_id < b._table_id;
    return a._type < b._type;
  });
  return !failed && !changed && closed;
}

bool SyncInfo::fillTableBitVectors() {
  // The vectors share one block of elements. With 3 elements a vector, subscription 2 starts at
  // element 6. The products are taken in size_t so that large counts do not overflow 32 bits.
  const uint32_t elems = BitVector::ElemsFor(_articleCnt);
  _artOwnershipElems.assign(size_t{elems} * _subscriptionListCnt, 0);
  // Made at its final size, because each subscription row keeps the address of its vector.
  _artOwnershipVectors = std::vector<BitVector>(_subscriptionListCnt);
  for (uint32_t i = 0; i < _subscriptionListCnt; ++i) {
    BitVector& bits = _artOwnershipVectors[i];
    bits.Initialize(_articleCnt, _artOwnershipElems.data() + size_t{elems} * i);
    SyssyncRow& sub = _subscriptionList[i];
    sub._articleBits = &bits;
    // Subscriptions of one publication share a table list, but each sets the bits in a vector of
    // its own.
    for (uint32_t t = 0; t < sub._articlePtrsCnt; ++t)
      bits.SetBit(sub._articlePtrs[t]->_articleIndex);
  }
  return true;
}

}  // namespace admintool::sync
