// The engine as the upload builder and the upload selection see it: the definitions, the uploads,
// the log scan's environment, the scripted uploads' procedures and the table locks.
#include "locale/messages/lang_string.h"
#include "messages/sync.h"
#include "sql/hooks/tool_hooks.h"
#include "sync/client/engine/dbsync_main.h"
#include "sync/local/database/sync_db.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {

// Answers the upload builder, the upload selection and, further down, the progress records by
// forwarding to the engine's state behind m_. EngineUpload gives access to the definitions, the
// log scan's surroundings, the scripted uploads' result sets and the table locks, while
// EngineProgress shows uploads and publications through views that it caches. Those views refer to
// the selection's own objects, so ResetUploadInfo and RebuildUploads forget them before the
// selection drops or refills its uploads. A script's result set is opened first, then read with
// NextScriptRow and GetScriptBlobData, and closed at the end.
ScanDefinitions& EngineUpload::ScanDefs() { return *m_._scanDefs; }
SyncBlobMgr& EngineUpload::BlobMgr() { return *m_._blobManager; }
const UploadBuildSettings& EngineUpload::BuildSettings() { return settings_; }
const VerbosityInfo& EngineUpload::Verbosity() { return m_._verbosity; }

SyssyncRow* EngineUpload::GetSubscription(uint32_t pub_id, const char* remote_user) {
  return m_._syncInfo->GetSubscription(pub_id, remote_user);
}

Article* EngineUpload::GetArticle(uint32_t table_id) { return m_._syncInfo->GetArticle(table_id); }
UploadData* EngineUpload::CurrentUpload() { return m_._selection.CurrentUpload(); }

const std::vector<std::unique_ptr<UploadData>>& EngineUpload::Uploads() {
  return m_._selection.Uploads();
}

const std::vector<std::unique_ptr<PubInfo>>& EngineUpload::PubIndex() {
  return m_._selection.PubIndex();
}

// CheckShutdown answers true while the run may go on, so its result is turned round here.
bool EngineUpload::ShutdownRequested() { return !m_.CheckShutdown(); }

void EngineUpload::ReportStatus(uint32_t status, uint32_t data) {
  if (m_._update_parm == nullptr || m_._update_parm->status_rtn == nullptr) return;
  // The callback gets the address of this call's own parameter, so the pointer holds just until
  // the callback returns.
  m_._update_parm->status_rtn(status, &data, sizeof(data));
}

void EngineUpload::ShowScanProgressMessage() {
  m_.UpdateGui(UPDATE_GUI_SET_MESSAGE, 0, 0,
               OSLangString.GetString(msg::kSyncProgressUploading).c_str());
}

void EngineUpload::ScanProgress(a_gui_status status, uint64_t begin_or_where, uint64_t end) {
  m_.UpdateGui(status, begin_or_where, end, nullptr);
}

// Points at the live field, not at a copy, so a limit changed during a scan is seen at the next
// read. Null means that there are no update parameters.
const uint64_t* EngineUpload::QuietProgressBelow() {
  return m_._update_parm != nullptr ? &m_._update_parm->quiet_below : nullptr;
}

bool EngineUpload::CallHook(Hook hook, std::span<const HookParm> parms) {
  return m_._hookObj->CallHook(hook, parms);
}

void EngineUpload::EnableHooks(uint32_t bits) { m_._hookObj->EnableHooks(bits); }
void EngineUpload::DisableHooks(uint32_t bits) { m_._hookObj->DisableHooks(bits); }
const DbsyncStartupCmd& EngineUpload::Startup() { return *m_._cmd; }
VAdmin& EngineUpload::WorkerVAdmin() { return *m_._vadmin; }
a_log_interface& EngineUpload::LogBackEnd() { return m_._logBackEnd; }
SyncArticleSource* EngineUpload::ArticleSource() { return m_._syncInfo.get(); }

// temporary speaks for this call alone: it is false when the connection was already open, even if
// an earlier call on this face had opened it.
bool EngineUpload::ConnectLocal(bool& temporary) {
  temporary = false;
  if (m_._syncdb->IsConnected()) return true;
  // Pending credentials must be in place before Connect, or the new connection would still use the
  // old ones.
  m_.ApplyNewCredentials();
  if (!m_._syncdb->Connect()) return false;
  // Reached after a successful Connect, so a failed attempt leaves nothing for
  // DropTemporaryConnection to close.
  temporary = temporaryConnection_ = true;
  return true;
}

void EngineUpload::DropTemporaryConnection() {
  if (!temporaryConnection_) return;
  // Cleared along with the disconnect, so a second drop does nothing and cannot close a connection
  // that someone else opened later.
  temporaryConnection_ = false;
  m_._syncdb->Disconnect();
}

std::string EngineUpload::LocalConnectString() { return m_._syncdb->GetConnectString(); }
a_redo_pos EngineUpload::GetLogConfirmed() { return m_._syncInfo->GetLogConfirmed(); }
uint32_t EngineUpload::SubscriptionCount() { return m_._syncInfo->GetSubscriptionCnt(); }

SyssyncRow* EngineUpload::SubscriptionByIndex(uint32_t index) {
  return m_._syncInfo->GetSubscriptionByIndex(index);
}

bool EngineUpload::NeedCheckLastStatus() { return m_._selection.need_check_last_status(); }

bool EngineUpload::VerifyProgress() {
  // Without a pass command the answer is false and the conversation is not started.
  return m_._passCmd != nullptr && m_._conversation.verifyProgress(m_.ConversationCmd());
}

const Script* EngineUpload::GetScript(uint32_t pub_id, uint32_t table_id, ScriptType type) {
  return m_._syncInfo->GetScript(pub_id, table_id, type);
}

bool EngineUpload::CallUploadEndProgressHook(uint64_t& progress, bool download_check) {
  return m_._hookObj->CallUploadEndProgressHook(&progress, download_check);
}

const char* EngineUpload::ScriptVersion() {
  // The pointer leads into the settings' own string, so it is good until script_version is set
  // again, for instance by EngineProgress::SetScriptVersion. Null means that no version is set,
  // which is not the same as an empty one.
  return m_._settings.script_version ? m_._settings.script_version->c_str() : nullptr;
}

bool EngineUpload::CreateHookDict() {
  // When the statement fails, the result is whatever ReportSqlError decides, so a reported error
  // can still let the caller go on.
  return !m_._syncdb->GetConnection().Execute(kCreateHookDict).failed() ||
         m_._syncdb->ReportSqlError();
}

// The outcome is dropped on purpose: a failed drop is neither reported nor passed to the caller.
void EngineUpload::DropHookDict() { (void)m_._syncdb->GetConnection().Execute(kDropHookDict); }

bool EngineUpload::SetHookDictEntry(const std::string& name, const std::string& value) {
  return m_._syncdb->SetHookDictEntry(name, value);
}

bool EngineUpload::SetHookDictProgress(uint64_t progress, const char* bigint_name,
                                       const char* timestamp_name) {
  return m_._syncdb->SetHookDictProgress(progress, bigint_name, timestamp_name);
}

bool EngineUpload::OpenScriptResultSet(const Script& script, const Article& article, bool update) {
  return m_._syncdb->OpenScriptResultSet(script._owner, script._name, &article, update);
}

const SQLDA* EngineUpload::NextScriptRow(const Script& script, bool& done) {
  return m_._syncdb->NextScriptRow(&script, &done);
}

const SQLDA* EngineUpload::GetScriptBlobData(uint32_t column, uint32_t offset, short type,
                                             void* buffer, uint32_t length, short* indicator) {
  return m_._syncdb->GetScriptBlobData(column, offset, type, buffer, length, indicator);
}

void EngineUpload::CloseScriptResultSet() { m_._syncdb->CloseScriptResultSet(); }

bool EngineUpload::BeginRecordingCommits(a_redo_pos& pos) {
  return m_._syncdb->BeginRecordingCommits(&pos);
}

void EngineUpload::DisconnectServer() {
  if (m_._connection.IsConnected()) m_._connection.tvDisconnect();
}

uint16_t EngineUpload::ResetUploadInfo() {
  m_._progressSide.Forget();
  return m_._selection.resetUploadInfo();
}

uint16_t EngineUpload::RebuildUploads() {
  // The order matters: the views go while the uploads they refer to still exist, then the uploads
  // are freed, and then the selection is filled from the scheduler.
  m_._progressSide.Forget();
  m_._selection.freeUploadInfo();
  const uint16_t code = m_._selection.fillUploadInfo(*m_._scheduler);
  // The former current upload went with the old list, so it is chosen again through the user data
  // of the scheduled upload. After a failed fill, or with no scheduled upload, no choice is made
  // here.
  if (code == 0 && m_._schedUpload != nullptr) {
    m_._selection.SetCurrentUpload(static_cast<UploadData*>(m_._schedUpload->GetUserData()));
  }
  // Called whether or not the fill succeeded; the fill's code is what the caller gets.
  m_.UploadsBuilt();
  return code;
}

bool EngineUpload::StopRecordingCommits() {
  // True when nothing is being recorded, so it can be called without knowing whether
  // BeginRecordingCommits ever ran.
  return !m_._syncdb->IsRecordingCommits() || m_._syncdb->StopRecordingCommits();
}

void EngineUpload::DestroyTableSorter() { m_._tableSorter.reset(); }

bool EngineUpload::LockTable(const char* table, const char* owner, a_table_lock_mode mode,
                             bool drop_connections, bool suppress_messages) {
  return m_._syncdb->LockTable(table, owner, mode, drop_connections, suppress_messages);
}

bool EngineUpload::HookExists(const char* name) { return m_.HookExists(name); }

ScriptVerChangeResult EngineUpload::ScriptVersionChange(const an_sv_change_list& changes,
                                                        const a_sv_table_list& tables,
                                                        a_redo_pos offset) {
  return m_._records.ScriptVersionChange(changes, tables, offset);
}

TableSortBase& EngineUpload::TableSorter() {
  TableSortBase* sorter = m_._conversationSide.BuildTableSorter();
  // The method returns a reference and so has no way to hand a failure back; a null sorter ends
  // here.
  if (sorter == nullptr) suicide(1);  // reported
  return *sorter;
}

bool EngineUpload::WriteTableData(ByteView bytes) {
  // False until SetTableDataSender has given a sender: the bytes then have nowhere to go.
  return sender_ != nullptr && sender_->writeRPTableData(bytes);
}

bool EngineUpload::ScheduleListEmpty() { return m_._scheduler->IsSyncListEmpty(); }
bool EngineUpload::ScheduleHovering() { return m_._scheduler->Hovering(); }
bool EngineUpload::ScheduleDoneAfterThisSync() { return m_._scheduler->DoneAfterThisSync(); }

bool EngineUpload::CallLogRescanHook(uint64_t discarded_bytes, bool& rescan) {
  return m_._hookObj->CallLogRescanHook(discarded_bytes, &rescan);
}

// ---- SelectionEngine ----

uint32_t EngineUpload::GetArticleCnt() { return m_._syncInfo->GetArticleCnt(); }
uint32_t EngineUpload::GetSubscriptionCnt() { return m_._syncInfo->GetSubscriptionCnt(); }

SyssyncRow* EngineUpload::GetSubscriptionByIndex(uint32_t index) {
  return m_._syncInfo->GetSubscriptionByIndex(index);
}

const char* EngineUpload::IncludeScanRange() { return m_._cmd->include_scan_range; }
bool EngineUpload::ApplyingDownloadFile() { return !m_._settings.read_dnld_file.empty(); }

bool EngineUpload::LogRescanInProgress() {
  return m_._builder.LogScanState() == LRESCAN_IN_PROGRESS;
}

std::unique_ptr<UploadScanStore> EngineUpload::CreateScanStore(uint32_t estRowCnt) {
  try {
    return std::make_unique<UploadStores>(*m_._vadmin, *m_._blobManager, estRowCnt);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// ---- The records' view of the uploads ----

UploadRecordView::UploadRecordView(UploadData& upload) : upload_(upload) {
  pubs_.reserve(upload.GetPubInfoCnt());
  for (uint32_t i = 0; i < upload.GetPubInfoCnt(); ++i) {
    UploadPub* pub = upload.GetUploadPub(i);
    // The second argument is the upload's own entry, so Subscription and LogSent answer for this
    // upload and not for the run as a whole.
    pubs_.emplace_back(*pub->pub, pub);
  }
}

SyncInfo& EngineProgress::Definitions() { return *m_._syncInfo; }

SyncModes EngineProgress::Modes() const {
  return {.download_only = m_._settings.download_only,
          .creating_file = !m_._settings.create_dnld_file.empty(),
          .applying_file = !m_._settings.read_dnld_file.empty(),
          .continue_download = m_._download._continue_download};
}

const VerbosityInfo& EngineProgress::Verbosity() const { return m_._verbosity; }

UploadRecordView& EngineProgress::ViewOf(UploadData& upload) {
  for (auto& view : views_) {
    // Views are matched by the upload's address, not its contents. A new upload placed at a freed
    // one's address would get the old view back, which is why Forget must run whenever the uploads
    // are rebuilt.
    if (&view->Data() == &upload) return *view;
  }
  views_.push_back(std::make_unique<UploadRecordView>(upload));
  return *views_.back();
}

UploadView& EngineProgress::CurrentUpload() { return ViewOf(*m_._selection.CurrentUpload()); }
size_t EngineProgress::UploadCount() const { return m_._selection.Uploads().size(); }

UploadView& EngineProgress::UploadAt(size_t index) {
  return ViewOf(*m_._selection.Uploads()[index]);
}

size_t EngineProgress::PublicationCount() const { return m_._selection.PubIndex().size(); }

PublicationView& EngineProgress::PublicationAt(size_t index) {
  // The entries are built at first use and again when the counts differ: 3 cached against 4 in the
  // index makes a refill, 3 against 3 keeps the old ones. An index rebuilt to the same size goes
  // unnoticed here, so Forget has to clear the list.
  if (pubs_.size() != m_._selection.PubIndex().size()) {
    pubs_.clear();
    // The null marks a run-wide entry: its subscription comes from the PubInfo and its LogSent is
    // kNoRedoPos.
    for (const auto& pub : m_._selection.PubIndex()) pubs_.emplace_back(*pub, nullptr);
  }
  return pubs_[index];
}

bool EngineProgress::ActiveLogScan() const { return m_._builder.ScanStage() == SCAN_IN_PROGRESS; }

bool EngineProgress::UploadMustWait(UploadView& upload) {
  // The cast is not checked, so the argument must be a view that this face handed out.
  auto& view = static_cast<UploadRecordView&>(upload);
  std::vector<SyssyncRow*> toSync;
  for (size_t i = 0; i < view.PublicationCount(); ++i) {
    toSync.push_back(&view.Publication(i).Subscription());
  }
  return m_._selection.uploadMustWait(view.Data(), toSync.data(),
                                      static_cast<uint32_t>(toSync.size()), nullptr, 0);
}

int32_t EngineProgress::DownloadGenerationNumber(const SyssyncRow& subscription) const {
  const UploadData* upload = m_._selection.CurrentUpload();
  const auto& generations = m_._download._dnld_file._gen_num;
  if (upload == nullptr) return 0;
  for (uint32_t i = 0; i < upload->GetPubInfoCnt() && i < generations.size(); ++i) {
    // The numbers stand in the order of the upload's publications and rows are compared by
    // address: if the third publication holds this very row, the answer is generations[2]. No
    // upload, no match or a list that is too short gives 0.
    if (upload->GetUploadPub(i)->subscription == &subscription) return generations[i];
  }
  return 0;
}

SQLDATETIME EngineProgress::DownloadLastUploadTime() const {
  SQLDATETIME time{};
  DbsyncMain::timeStampToSQLDateTime(m_._download._dnld_file.last_upld_time, time);
  return time;
}

void EngineProgress::SetLogTruncation(a_redo_pos position) {
  // With no scan open the position is dropped, not kept for a later scan.
  if (m_._builder.ScanOpen()) m_._builder.SetTruncation(position);
}

void EngineProgress::RemoveRestartableDownload() {
  DownloadFiles(m_._downloadSide).removeRestartableDnldState();
}

const std::string& EngineProgress::ScriptVersion() const {
  // An unset version reads as an empty string here. The next call writes over this text, so a
  // caller that needs both the old and the new version must copy the first.
  scriptVersion_ = m_._settings.script_version.value_or("");
  return scriptVersion_;
}

void EngineProgress::SetScriptVersion(std::string_view version) {
  // Leaves script_ver_set_by_user as it is, so ScriptVerSetByUser does not change with the
  // version.
  m_._settings.script_version = std::string(version);
}

bool EngineProgress::ScriptVerSetByUser() const { return m_._settings.script_ver_set_by_user; }

void EngineProgress::Forget() {
  // Ends the references that CurrentUpload, UploadAt and PublicationAt gave out; they have to be
  // asked for again.
  views_.clear();
  pubs_.clear();
}

}  // namespace admintool::sync
