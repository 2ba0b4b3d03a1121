// The faces that the engine shows its components. Each component names what it needs of the
// engine in an owner interface of its own; the interfaces overlap in names with different
// meanings (the current upload, the script version, the verbosity), so one small object per
// subject implements them and forwards to the engine's state.
//
// Every face belongs to one DbsyncMain, lives as long as it and runs on the worker thread, except
// the server-mode face, whose "any thread" operations the service's readers call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sync/client/engine/progress_records.h"
#include "sync/client/schedule/schedule_services.h"
#include "sync/client/schedule/server_engine.h"
#include "sync/download/download_owner.h"
#include "sync/protocol/conversation/conversation_owner.h"
#include "sync/upload/builder/upload_builder.h"
#include "sync/upload/selection/upload_selection.h"

namespace admintool::sync {

// Declares the objects through which the conversation, the upload, the download, the records, the
// schedule and server mode reach one DbsyncMain, each by a reference in m_. What the faces keep
// themselves links one call to a later one, such as the sender that table data is written to or
// the views already handed out. The raw pointers among it are not owned, so what they point to
// must outlast their use. UploadRecordView and its Pub refer to the upload's own objects: setting
// something through a view changes the upload, and a view is good for no longer than the upload
// behind it.
class DbsyncMain;

// ---- The conversation with the server ----

class EngineConversation final : public ConversationOwner {
 public:
  // Keeps just the reference, so a face can be built while the engine is still under construction,
  // provided that nothing is called through it before the members it forwards to exist.
  explicit EngineConversation(DbsyncMain& engine) : m_(engine) {}

  // ProtocolOwner and ConnectionOwner: the engine's own.
  const VerbosityInfo& GetVerbosity() const override;
  void LogIOError() override;
  void SetOutputFailed() override;
  uint16_t GetLivenessTimeout() override;
  int GetRawOutputFile() const override;
  bool ContinueRunning() override;
  std::optional<std::string> GetCertificate(std::string_view name) override;
  std::string GetRemoteId() override;
  bool HidePasswords() const override;
  void ReportStreamError(bool as_warning) override;
  void ReportStatus(int status) override;
  // Deliberately empty: the interface demands the call, and it changes nothing in this engine.
  void ResetUploadByteCount() override {}
  bool HookExists(const char* name) override;
  HookRun CallHook(const char* name, std::vector<HookEntry>& entries) override;

  bool StopRequested() override;
  void ReportStatusValue(int status, uint32_t value) override;
  void ShowWaitingForDownload() override;
  void SetDialogMessage(uint32_t strid) override;
  const DbsyncStartupCmd& StartupCmd() const override;
  ServerConnection& Connection() override;
  bool Connect() override;

  uint64_t GetProtocolBits(const char* user) override;
  void SetProtocolBits(const char* user, uint64_t bits) override;
  std::string Charset() override;
  std::string ScriptVersion() override;
  bool ScriptVerSetByUser() override;
  void SetScriptVerFromDB() override;
  void DropScriptVersion() override;
  std::vector<std::string> AuthParms() override;
  uint16_t TimestampPrecision() override;
  ErrorLogSource ErrorLog() override;

  ConversationUpload CurrentUpload() override;
  TableSortBase* BuildTableSorter() override;
  bool WriteUploadRows(ProtocolSender& sender, bool log_scanned, UploadCounts* counts) override;
  bool RunScriptedUploadForDownload() override;
  uint64_t MaxLogOffset() override;
  bool IncrementalUploading() override;
  void RecordUploadBegan() override;

  bool RecordLogSent(SyssyncRow* sub, uint64_t offset) override;
  bool RecordProgress(SyssyncRow* sub, uint64_t offset) override;
  int UpdateProgress() override;
  int UpdateLogSent(bool use_old_log_sent) override;
  bool StoreGenNumAndLUT(bool commit, bool setLUT) override;
  void SetUploadResult(const UploadResult& result) override;
  void SetDownloadFileInfo(const DownloadFileInfo& info) override;
  void SetNextLastDownloadTime(const a_timestamp& time) override;
  void RequireLogRescan() override;
  bool LogRescanRequired() override;

  bool DownloadOnly() override;
  bool UploadOnly() override;
  bool CreatingDownloadFile() override;
  bool ApplyingDownloadFile() override;
  bool ContinuingDownload() override;
  bool DownloadLeftToContinue() override;
  bool SendDownloadAck() override;
  int32_t DownloadSqlCode() override;
  int ApplyDownload(TVResponseReader& reader, const DownloadHeader* header,
                    DownloadReadAhead& read_ahead) override;
  int ApplyFileBasedDownload() override;
  bool PushDownloadFiltering() override;
  void PopDownloadFiltering() override;
  bool PrepareContinueDownload(std::vector<uint8_t>* reconnect_id, ResponseQueue& pending) override;
  void DropRestartableDownload() override;

  // The result of the last DO_APPLY_UPLOAD (generation numbers per subscription).
  const UploadResult& LastUploadResult() const { return uploadResult_; }

 private:
  DbsyncMain& m_;
  // LastUploadResult gives out a reference to this member and not a copy, so a caller that needs
  // the values past the next change must copy them.
  UploadResult uploadResult_;
  // Plain row pointers: clearing these lists or destroying the face frees no row.
  std::vector<SyssyncRow*> subscriptions_, check_;
};

// ---- Building the upload: the log scan, the scripted uploads, the choice of uploads ----

class EngineUpload final : public UploadBuildOwner, public SelectionEngine {
 public:
  explicit EngineUpload(DbsyncMain& engine) : m_(engine) {}

  ScanDefinitions& ScanDefs() override;
  SyncBlobMgr& BlobMgr() override;
  const UploadBuildSettings& BuildSettings() override;
  const VerbosityInfo& Verbosity() override;
  SyssyncRow* GetSubscription(uint32_t pub_id, const char* remote_user) override;
  Article* GetArticle(uint32_t table_id) override;
  // Null when no upload is selected. EngineSchedule::ScanLogPoll tests the same pointer before it
  // polls.
  UploadData* CurrentUpload() override;
  const std::vector<std::unique_ptr<UploadData>>& Uploads() override;
  const std::vector<std::unique_ptr<PubInfo>>& PubIndex() override;
  bool ShutdownRequested() override;
  void ReportStatus(uint32_t status, uint32_t data) override;
  void ShowScanProgressMessage() override;
  void ScanProgress(a_gui_status status, uint64_t begin_or_where, uint64_t end) override;
  const uint64_t* QuietProgressBelow() override;
  // The hook calls of this face go straight to the hook object and need it to exist, whereas
  // EngineSchedule takes a missing one to mean that there is nothing to do.
  bool CallHook(Hook hook, std::span<const HookParm> parms) override;
  void EnableHooks(uint32_t bits) override;
  void DisableHooks(uint32_t bits) override;
  const DbsyncStartupCmd& Startup() override;
  VAdmin& WorkerVAdmin() override;
  a_log_interface& LogBackEnd() override;
  SyncArticleSource* ArticleSource() override;
  bool ConnectLocal(bool& temporary) override;
  void DropTemporaryConnection() override;
  std::string LocalConnectString() override;
  a_redo_pos GetLogConfirmed() override;
  uint32_t SubscriptionCount() override;
  SyssyncRow* SubscriptionByIndex(uint32_t index) override;
  bool NeedCheckLastStatus() override;
  bool VerifyProgress() override;
  const Script* GetScript(uint32_t pub_id, uint32_t table_id, ScriptType type) override;
  bool CallUploadEndProgressHook(uint64_t& progress, bool download_check) override;
  const char* ScriptVersion() override;
  bool CreateHookDict() override;
  void DropHookDict() override;
  bool SetHookDictEntry(const std::string& name, const std::string& value) override;
  bool SetHookDictProgress(uint64_t progress, const char* bigint_name,
                           const char* timestamp_name) override;
  bool OpenScriptResultSet(const Script& script, const Article& article, bool update) override;
  const SQLDA* NextScriptRow(const Script& script, bool& done) override;
  const SQLDA* GetScriptBlobData(uint32_t column, uint32_t offset, short type, void* buffer,
                                 uint32_t length, short* indicator) override;
  void CloseScriptResultSet() override;
  bool BeginRecordingCommits(a_redo_pos& pos) override;
  void DisconnectServer() override;
  uint16_t ResetUploadInfo() override;
  // Returns the code of the fill, 0 for success. Upload pointers and views taken before the call
  // must not be used after it, even when it fails, because the old uploads are freed first.
  uint16_t RebuildUploads() override;
  bool StopRecordingCommits() override;
  // Resets the same _tableSorter that EngineSchedule::ReloadSyncInfo drops.
  void DestroyTableSorter() override;
  bool LockTable(const char* table, const char* owner, a_table_lock_mode mode,
                 bool drop_connections, bool suppress_messages) override;
  bool HookExists(const char* name) override;
  ScriptVerChangeResult ScriptVersionChange(const an_sv_change_list& changes,
                                            const a_sv_table_list& tables,
                                            a_redo_pos offset) override;
  TableSortBase& TableSorter() override;
  bool WriteTableData(ByteView bytes) override;
  bool ScheduleListEmpty() override;
  bool ScheduleHovering() override;
  bool ScheduleDoneAfterThisSync() override;
  bool CallLogRescanHook(uint64_t discarded_bytes, bool& rescan) override;

  // SelectionEngine
  uint32_t GetArticleCnt() override;
  // Gives the same answer as SubscriptionCount, as GetSubscriptionByIndex does for
  // SubscriptionByIndex: the two interfaces have different names for one question, so a change to
  // one method belongs in its twin too.
  uint32_t GetSubscriptionCnt() override;
  SyssyncRow* GetSubscriptionByIndex(uint32_t index) override;
  const char* IncludeScanRange() override;
  bool ApplyingDownloadFile() override;
  bool LogRescanInProgress() override;
  // The caller owns the store. Null means that memory ran out and has to be tested for.
  std::unique_ptr<UploadScanStore> CreateScanStore(uint32_t estRowCnt) override;

  // The table-data command that WriteTableData writes into while the rows are written.
  void SetTableDataSender(ProtocolSender* sender) { sender_ = sender; }
  // Opens for writing the same object that BuildSettings shows read-only, so a change made here is
  // seen by the builder at its next look, with no further step.
  UploadBuildSettings& Settings() { return settings_; }

 private:
  DbsyncMain& m_;
  UploadBuildSettings settings_;
  // Not owned, and null until SetTableDataSender is called. Set it back to null before the sender
  // goes, since WriteTableData tests for null and nothing else.
  ProtocolSender* sender_ = nullptr;
  // True from a Connect made by ConnectLocal until DropTemporaryConnection. A connection that was
  // open beforehand does not set it and so survives the drop.
  bool temporaryConnection_ = false;
};

// ---- The download, download files and the restartable download ----

class EngineDownload final : public DownloadOwner, public PendingUploadKeys {
 public:
  explicit EngineDownload(DbsyncMain& engine) : m_(engine) {}

  VFileManager& TempFileManager() override;
  void LogIOError() override;
  bool Cancelled() override;

  DownloadState& Download() override;
  SyncInfo& Definitions() override;
  TableSortBase& TableOrder() override;
  // Not const, unlike the verbosity that the other faces show, so the download can write through
  // it.
  VerbosityInfo& Verbosity() override;
  DownloadProgress* Progress() override;
  void ReportStatus(uint32_t status, ByteView data) override;
  bool CallHook(Hook hook, std::span<const HookParm> entries) override;
  PendingUploadKeys* UploadMerger() override;
  const char* RemoteUser() override;
  // A span owns no storage, so use it before anything can change the list behind it.
  std::span<SyssyncRow* const> UploadSubscriptions() override;
  const char* ScriptVersion() override;
  bool StoreGenNumAndLUT(bool setLUT) override;
  bool SetLastDownloadTime(const SQLDATETIME& time) override;
  bool IsUploadEmpty() override;
  bool CheckLastUploadTime(const a_timestamp& fileLastUpload) override;
  bool ValidateDownloadFile(const DnldFileInfo& file, bool* apply, bool* checkGenNum) override;
  std::vector<PendingResponse> PendingResponses() override;
  uint32_t RestartChunkIndex() override;
  uint16_t RestartByteCount() override;
  bool PrepareFileApplication() override;

  // PendingUploadKeys: the current upload's merge store answers.
  bool RowExists(const DnLdPKInfo& key, ByteView row) override;

  // The response reader of the download being applied, for its resume point.
  void SetReader(TVResponseReader* reader) { reader_ = reader; }
  // The table order of an applied download file, which the file gives.
  void SetFileOrder(TableSortBase* order) { fileOrder_ = order; }

 private:
  DbsyncMain& m_;
  // Not owned and null until SetReader; the reader has to be taken back with a null before it is
  // destroyed.
  TVResponseReader* reader_ = nullptr;
  // Not owned either: the order must live for as long as it is set here.
  TableSortBase* fileOrder_ = nullptr;
  std::vector<SyssyncRow*> subscriptions_;
};

// ---- The records kept for each subscription ----

// An upload as the records see it.
class UploadRecordView final : public UploadView {
 public:
  // The list of publications is taken once, at construction, while the other values are read from
  // the upload at each call. A publication added to the upload later would not appear in this
  // view.
  explicit UploadRecordView(UploadData& upload);
  size_t PublicationCount() const override { return pubs_.size(); }
  // The index is not checked and must be below PublicationCount(). The reference stays good as
  // long as the view, because the list does not change after construction.
  PublicationView& Publication(size_t index) override { return pubs_[index]; }
  a_redo_pos MaxLogOffset() const override { return upload_.max_log_offset; }
  bool HasLogScanPub() const override { return upload_.hasLogScanPub; }
  UploadType Type() const override { return upload_.upldType; }
  // A type set here is for a change of the script version, not for a table's new definition.
  void SetType(UploadType type) override {
    upload_.upldType = type;
    // Cleared whatever type is given, so PartialAtDefinition answers false after a SetType even if
    // it was true before.
    upload_.partial_at_definition = false;
  }
  const std::optional<std::string>& ScriptVersion() const override { return upload_.ScriptVer(); }
  void SetScriptVersion(std::optional<std::string> version) override {
    // The version goes into the upload and the view keeps none of it, so ScriptVersion() shows the
    // new value at once. Passing an empty optional hands that on as well.
    upload_.SetScriptVer(std::move(version));
  }
  uint32_t SubMustSyncFirst() const override { return upload_.subMustSyncFirst; }
  bool PartialAtDefinition() const override { return upload_.partial_at_definition; }
  // Leads back from a view to its upload: ViewOf compares its address, and UploadMustWait passes
  // it to the selection.
  UploadData& Data() { return upload_; }

  // One publication of the upload, or the run-wide entry (then without an upload of its own).
  class Pub final : public PublicationView {
   public:
    // own may be null, which makes this a run-wide entry; info is needed in both cases and must
    // outlive the entry.
    Pub(PubInfo& info, UploadPub* own) : info_(info), own_(own) {}
    SyssyncRow& Subscription() override {
      // The upload's own entry takes precedence, and the PubInfo's subscription is the fallback
      // for a run-wide entry.
      return *(own_ != nullptr ? own_->subscription : info_.subscription);
    }
    // A run-wide entry has no sent position of its own, so callers must be ready for kNoRedoPos
    // and not take it for a place in the log.
    a_redo_pos LogSent() const override { return own_ != nullptr ? own_->log_sent : kNoRedoPos; }
    const std::optional<std::string>& OldScriptVer() const override { return info_.oldScriptVer; }
    const std::optional<std::string>& NewScriptVer() const override { return info_.newScriptVer; }
    void SetScriptVerChange(std::optional<std::string> oldVer,
                            std::optional<std::string> newVer) override {
      // Both versions are stored in the PubInfo and not in this entry, so another Pub built on the
      // same PubInfo reads the change too. Passing two empty optionals clears it.
      info_.oldScriptVer = std::move(oldVer);
      info_.newScriptVer = std::move(newVer);
    }

   private:
    // A reference member rules out assignment, so a vector of these can be cleared and filled
    // again, as PublicationAt does, but its elements cannot be overwritten in place.
    PubInfo& info_;
    UploadPub* own_;
  };

 private:
  UploadData& upload_;
  std::vector<Pub> pubs_;
};

// The interface returns views by reference, so they have to be stored somewhere between calls.
// They are made when first asked for and kept until Forget.
class EngineProgress final : public ProgressHost {
 public:
  explicit EngineProgress(DbsyncMain& engine) : m_(engine) {}

  SyncInfo& Definitions() override;
  SyncModes Modes() const override;
  const VerbosityInfo& Verbosity() const override;
  // Needs a selected upload: the selection's pointer is dereferenced without a test, so ask for it
  // after the choice has been made.
  UploadView& CurrentUpload() override;
  size_t UploadCount() const override;
  UploadView& UploadAt(size_t index) override;
  size_t PublicationCount() const override;
  PublicationView& PublicationAt(size_t index) override;
  bool ActiveLogScan() const override;
  bool UploadMustWait(UploadView& upload) override;
  int32_t DownloadGenerationNumber(const SyssyncRow& subscription) const override;
  SQLDATETIME DownloadLastUploadTime() const override;
  void SetLogTruncation(a_redo_pos position) override;
  void RemoveRestartableDownload() override;
  const std::string& ScriptVersion() const override;
  void SetScriptVersion(std::string_view version) override;
  bool ScriptVerSetByUser() const override;

  // The views are made anew after the uploads were built again.
  void Forget();

 private:
  UploadRecordView& ViewOf(UploadData& upload);

  DbsyncMain& m_;
  // Each view is held by pointer so that it keeps its address when the list grows; a reference
  // from an earlier UploadAt stays good while more views are added.
  std::vector<std::unique_ptr<UploadRecordView>> views_;
  // The run-wide entries, held by value: a refill in PublicationAt ends the references to the
  // earlier ones.
  std::vector<UploadRecordView::Pub> pubs_;
  // Mutable because ScriptVersion() is const and yet needs a place for the text whose reference it
  // returns.
  mutable std::string scriptVersion_;
};

// ---- The schedule's services and hooks ----

class EngineSchedule final : public ScheduleEngine,
                             public ScheduleHooks,
                             public ScheduleDefinitions {
 public:
  explicit EngineSchedule(DbsyncMain& engine) : m_(engine) {}

  a_timestamp Now() override;
  SleepResult SleepForSeconds(uint32_t seconds) override;
  void DelayMilliseconds(uint32_t milliseconds) override;
  // The code is narrowed to 16 bits on the way out, so it has to lie between 0 and 65535 to arrive
  // unchanged.
  uint16_t SetDbsyncOptions(const a_string_parms& options, DbsyncSyncCmd& cmd) override;
  bool ConnectLocal() override;
  void DisconnectLocal() override;
  // Connects when necessary and leaves the connection open, so several profiles can be read in a
  // row; DisconnectLocal is the caller's to call.
  std::optional<std::string> ReadSyncProfile(const char* name, bool& missing) override;
  bool ScanLogPoll(bool firstPoll, bool& stop, DbsyncSyncCmd& cmd) override;
  bool RescanLog() override;
  bool SyncReadDnldFilePubs(std::string& pubNames) override;
  const VerbosityInfo& Verbosity() override;

  uint16_t CallAbortHook(bool& abort) override;
  bool CallDelayHook(uint32_t& delay, uint32_t& maxDelay) override;
  bool GenericCallHook(const char* name, const char* entry,
                       std::optional<std::string>& result) override;
  void SetUploadInfo(ScheduledUpload* upload, DbsyncSyncCmd* cmd,
                     a_string_parms* schedParms) override;
  // The rows that SetUploadInfo collected are plain pointers, so call this before the rows
  // themselves go.
  void ResetUploadInfo() override;
  void DisableExitCodeHook() override;

  // ScheduleDefinitions: the run's definitions, once they exist.
  SyssyncRow* GetSubscription(const char* subName) override;
  SyssyncRow* InferSubscription(const char* pubName, const char* tvUser, bool warn) override;
  void GetSiteOption(const SyssyncRow* sub, const char** subscription, const char** pub,
                     const char** user) override;
  void GetServerConnect(const SyssyncRow* sub, ServerConnectInfo* info) override;
  a_date GetLoadedTime() override;
  bool SchemaChangedFromLog() override;
  // Rows obtained from GetSubscription or InferSubscription belong to the definitions as they
  // were, so fetch them again after this call.
  bool ReloadSyncInfo() override;
  // The one definitions call that works before the definitions exist, when it answers kSyncFailed;
  // the others go straight through _syncInfo.
  int GetErrorAsExitCode() override;

 private:
  DbsyncMain& m_;
};

// ---- Server mode ----

class EngineServerMode final : public ServerModeEngine {
 public:
  explicit EngineServerMode(DbsyncMain& engine) : m_(engine) {}

  // Reads a copy that SetDbsyncOptions refreshes instead of the verbosity itself, so another
  // thread can ask while the worker is changing the options.
  bool ServerVerbose() const override;
  bool IsDeadServer() const override;
  // Does its part with whatever is there: a missing shutdown flag or a missing sleep parameter is
  // skipped, and the other one is still handled.
  void SetShutdown() override;
  // Sets its own flag and nothing else. Setting the shutdown flag and waking the timer are left to
  // SetShutdown.
  void SetShutdownFromAPI() override;
  // Takes the wanted state, so a cancel can also be withdrawn by passing false.
  void SetCancel(bool cancel) override;
  bool AuthenticateUser(const char* uid, const char* pwd) override;
  // True says that the pair was stored, not that it works: a wrong password shows up when the
  // worker next connects.
  bool ChangeConnectParms(const char* uid, const char* pwd) override;
  void SetUIWaitingForServerReq() override;
  void SetOutputLogUploadStart() override;
  bool IsDatabaseConnected() override;
  // First step of three: the row id returned here goes to AddSyncEventParm for each parameter of
  // the event, and CommitSyncEvents comes last.
  bool AddSyncEvent(const char* result_type, uint32_t conn_id, uint64_t* rowId) override;
  bool AddSyncEventParm(uint64_t rowId, uint32_t parmId, const char* value) override;
  bool CommitSyncEvents() override;

 private:
  DbsyncMain& m_;
};

}  // namespace admintool::sync
