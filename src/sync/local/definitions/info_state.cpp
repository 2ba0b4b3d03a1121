// The synchronization state kept in memory beside the calls that store it, the restartable
// download of a remote user, conflict retries and the table order.
#include <cstring>
#include <new>

#include "base/paths/directories.h"
#include "base/paths/path.h"
#include "base/text/char_stepper.h"
#include "messages/sync.h"
#include "sync/local/database/extended_state.h"
#include "sync/local/database/sync_db.h"
#include "sync/local/definitions/sync_info.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"
#include "sync/rows/packed_row.h"

namespace admintool::sync {

namespace {

constexpr uint32_t kRollingBackLog = 1009;
constexpr uint32_t kCommittedLog = 1010;
constexpr uint32_t kCommitFailedLog = 1011;
constexpr uint32_t kProtocolBitsWarning = 1444;

}  // namespace

bool Column::IsBlobDomain() const {
  return RPIsLongDomain(static_cast<a_defined_domain>(_domainId));
}

// Replaces the row's extended state with a copy of its own. When the allocation fails, the row
// keeps its old state. An empty state becomes a null pointer, as when the row is loaded.
bool SyssyncRow::SetExtendedState(std::string_view state) {
  if (state.empty()) {
    _ownedExtendedState.reset();
    _extendedState = nullptr;
    _extendedState_len = 0;
    _extendedStateIsAllocated = false;
    return true;
  }
  std::unique_ptr<char[]> copy(new (std::nothrow) char[state.size() + 1]);
  if (copy == nullptr) return false;
  std::memcpy(copy.get(), state.data(), state.size());
  copy[state.size()] = '\0';
  // The previous buffer is freed only here, after the copy, so `state` may point into it.
  _ownedExtendedState = std::move(copy);
  _extendedState = _ownedExtendedState.get();
  // The length includes the terminator: "ab" gives 3.
  _extendedState_len = state.size() + 1;
  _extendedStateIsAllocated = true;
  return true;
}

// ---- State updates ----

// What the database committed is now what a rollback goes back to.
void SyncInfo::ldtCommitted() {
  if (!_uncommitted_ldt_change) return;
  for (uint32_t i = 0; i < _subscriptionListCnt; ++i) {
    _subscriptionList[i]._rollback_LDT = _subscriptionList[i]._lastDownloadTime;
  }
  _uncommitted_ldt_change = false;
}

bool SyncInfo::UpdateProgress(SyssyncRow* sub, a_redo_pos progress) {
  // With updates turned off the call reports success, but neither the database nor the row
  // changes.
  if (_noupdates) return true;
  // The database goes first, so a failed store leaves the row in memory at its old position.
  if (!_syncDB->UpdateProgress(sub->_pid, sub->_siteName, progress)) return false;
  ldtCommitted();  // the store commits
  sub->_progress = progress;
  return true;
}

bool SyncInfo::UpdateLogSent(SyssyncRow* sub, a_redo_pos logSent) {
  if (_noupdates) return true;
  if (!_syncDB->UpdateLogSent(sub->_pid, sub->_siteName, logSent)) return false;
  ldtCommitted();
  sub->_logSent = logSent;
  // As the catalog gives it back: nothing sent counts from the subscription's creation.
  sub->_normalized_logSent = logSent == kNoRedoPos ? sub->_created : logSent;
  return true;
}

bool SyncInfo::UpdateLastDownloadTime(SyssyncRow* sub, const SQLDATETIME* time) {
  if (_noupdates) return true;
  if (!_syncDB->UpdateLastDownloadTime(sub->_pid, sub->_siteName, *time)) return false;
  // _rollback_LDT keeps the committed time, so a second change before the commit still rolls
  // back to it.
  sub->_lastDownloadTime = *time;
  _uncommitted_ldt_change = true;
  return true;
}

bool SyncInfo::UpdateGenNumAndLUT(SyssyncRow* sub, int32_t gen, const SQLDATETIME* ts) {
  if (_noupdates) return true;
  if (!_syncDB->UpdateGenNumAndLUT(sub->_pid, sub->_siteName, gen, ts)) return false;
  // A null time leaves the last upload time in memory alone; only the generation number changes.
  if (ts != nullptr) sub->_lastUploadTime = *ts;
  sub->_generationNum = gen;
  return true;
}

bool SyncInfo::Commit(bool gen_msg) {
  if (!_syncDB->Commit()) {
    if (gen_msg) SyncOutput::OutputMsgByID(DMT_LOG, kCommitFailedLog, msg::kSyncCommitFailed);
    return false;
  }
  if (gen_msg) SyncOutput::OutputMsgByID(DMT_LOG, kCommittedLog, msg::kSyncCommitted);
  ldtCommitted();
  return true;
}

bool SyncInfo::Rollback() {
  SyncOutput::OutputMsgByID(DMT_LOG, kRollingBackLog, msg::kSyncRollingBack);
  const bool rolledBack = _syncDB->Rollback();
  // The times in memory go back only if the database did; after a failed rollback the change stays
  // marked as uncommitted.
  if (rolledBack && _uncommitted_ldt_change) {
    for (uint32_t i = 0; i < _subscriptionListCnt; ++i) {
      _subscriptionList[i]._lastDownloadTime = _subscriptionList[i]._rollback_LDT;
    }
    _uncommitted_ldt_change = false;
  }
  return rolledBack;
}

void SyncInfo::SetProtocolBits(const char* tvuser, uint64_t val) {
  SyssyncRow* user = getUser(tvuser);
  if (user == nullptr) return;
  // The row takes the new bits before they are stored and keeps them even if storing fails, which
  // only gives a warning.
  user->_serverProtocolBits = val;
  // This commits on the database directly, without the log messages of Commit, so ldtCommitted has
  // to be called here as well.
  if (_syncDB->SetProtocolBits(user->_siteName, val) && _syncDB->Commit()) {
    ldtCommitted();
    return;
  }
  SyncOutput::OutputMsgByID(DMT_WARNING, kProtocolBitsWarning, msg::kSyncProtocolBitsUnstored,
                            user->_siteName);
}

// ---- The restartable download ----

namespace {

// A stored file name is used only when it names a file in the temporary directory itself.
bool IsPlainFileName(std::string_view name) {
  // "dl.tmp" passes; an empty name, "..", and "a/b" do not.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

bool SyncInfo::storeExtendedState(SyssyncRow* user, const ExtendedStateParser& parser) {
  // The row is updated before the database, so after a failed store it already holds the new text.
  // The commit covers everything pending on the connection, not just this state.
  if (!user->SetExtendedState(parser.GetParseStr())) return false;
  return _syncDB->SetUserExtendedState(user->_siteName, parser.GetParseStr()) && Commit(true);
}

bool SyncInfo::SetRestartableDnldState(const char* username, const char* fpath) {
  SyssyncRow* user = getUser(username);
  // An unknown user has nothing to store, which counts as success.
  if (user == nullptr) return true;
  // Only the file name is kept; GetRestartableDnldState puts the temporary directory back in front
  // of it.
  const std::string name = GetFilename(OsCharStepper(), fpath == nullptr ? "" : fpath);
  if (!IsPlainFileName(name)) return false;
  ExtendedStateParser parser;
  parser.SetParseStr(user->_extendedState);
  // The id goes along with the old name, so the id of an earlier download is never paired with the
  // new file.
  parser.DropValue(EXTST_DNLD_FNAME);
  parser.DropValue(EXTST_DNLD_ID);
  if (!parser.AddStrValue(EXTST_DNLD_FNAME, name)) return false;
  return storeExtendedState(user, parser);
}

bool SyncInfo::ClearRestartableDnldState(const char* username) {
  SyssyncRow* user = getUser(username);
  if (user == nullptr) return true;
  ExtendedStateParser parser;
  parser.SetParseStr(user->_extendedState);
  // Two separate statements, because joining the calls with || would skip the second once the
  // first had dropped something.
  const bool droppedName = parser.DropValue(EXTST_DNLD_FNAME);
  const bool droppedId = parser.DropValue(EXTST_DNLD_ID);
  // Nothing was stored for a restart, so the write and its commit are spared.
  if (!droppedName && !droppedId) return true;
  return storeExtendedState(user, parser);
}

bool SyncInfo::GetRestartableDnldState(const char* usr, std::string& fpath) {
  // Cleared first, so the path is empty whenever the result is false.
  fpath.clear();
  const SyssyncRow* user = getUser(usr);
  if (user == nullptr) return false;
  ExtendedStateParser parser;
  parser.SetParseStr(user->_extendedState);
  std::string name;
  // A name that leads out of the temporary directory is no file of ours.
  if (!parser.GetStrValue(EXTST_DNLD_FNAME, name) || !IsPlainFileName(name)) return false;
  fpath = UTGetTempDirOrDefault() + "/" + name;
  return true;
}

// ---- Conflict retries ----

bool SyncInfo::GetShouldDoConflictRetry() {
  // Without a new conflict the answer is false, but the count of remaining retries stays for the
  // next call.
  if ((_syncMain != nullptr && _syncMain->TableLockingInForce()) || !_conflictDetected) {
    return false;
  }
  _conflictDetected = false;
  // A negative maximum means retries without limit.
  if (_maxConflictRetries < 0) {
    _conflictRetrying = true;
  } else if (_conflictRetrying) {
    // With a maximum of 3, the first conflict sets the count to 3, the next two lower it to 2 and
    // 1, and the fourth ends the retries: three in all. A later conflict starts again with the
    // full count.
    if (_conflictRetries <= 1) {
      _conflictRetrying = false;
    } else {
      --_conflictRetries;
    }
  } else if (_maxConflictRetries != 0) {
    _conflictRetrying = true;
    _conflictRetries = _maxConflictRetries;
  }
  return _conflictRetrying;
}

// ---- Table order ----

bool SyncInfo::FillTableSorter(TableSortBase* sorter, SyssyncRow* subscription,
                               uint32_t syncIndex) {
  if (subscription == nullptr) return false;
  for (uint32_t i = 0; i < subscription->_articlePtrsCnt; ++i) {
    const Article* article = subscription->_articlePtrs[i];
    int isNew = 0;
    TableSort_Table* table = sorter->AddTable(article, isNew);
    if (table == nullptr) return false;
    // Membership is added for each subscription, even when the sorter already knows the table from
    // another one.
    sorter->AddMembership(table->_index, syncIndex);
    // A table's foreign keys go in only once, when the sorter first meets it.
    if (isNew == 0) continue;
    for (uint32_t k = 0; k < article->_fkeyListCnt; ++k) {
      sorter->AddForeignKey(table, article->_fkeyList[k]._ptableID);
    }
  }
  TableSortContext context{*this, report()};
  const int result = sorter->Sort(context);
  // A cycle among the foreign keys still counts as success.
  return result == SORT_OK || result == SORT_CYCLE_FOUND;
}

bool SyncInfo::AddNonPubTables(TableSortBase& sorter) { return _syncDB->AddNonPubTables(sorter); }

bool SyncInfo::GetTableName(TableSort_TableId tid, std::string& owner, std::string& table) {
  return _syncDB->GetTableName(tid, owner, table);
}

}  // namespace admintool::sync
