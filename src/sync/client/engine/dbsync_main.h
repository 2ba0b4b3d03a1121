// The engine of the synchronization client: one DbsyncMain per worker thread owns the state of a
// run, from start-up through every synchronization to the shut-down. It holds the components
// (the conversation, the upload builder and selection, the records, the schedule) and each piece
// of their state once; they reach it through their owner interfaces, which it implements itself
// or through the small faces of engine_sides.h. The implementation is split by subject:
// engine_startup.cpp (start-up and shut-down), dbsync_pass.cpp (the passes), and
// dbsync_conversation.cpp, dbsync_upload.cpp, dbsync_download.cpp and dbsync_schedule.cpp (the
// faces).
//
// Ownership: the message hub, the error reporter, the entry's progress and sleep records and the
// start-up options belong to the entry and outlive the engine; everything held by unique_ptr, and
// the objects embedded here, belong to the engine. The SyncDB belongs to the SyncInfo.
//
// Threads: everything runs on the worker thread, except what the interfaces mark otherwise (the
// liveness time-out, read by the liveness thread, is guarded by the server connection; the flags
// and credentials that server-mode readers set are atomic or under their own mutex).
#pragma once

#include <admintool/progress.h>
#include <admintool/sync.h>
#include <sqldef.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "locale/datetime/date.h"
#include "log/source/scan_log.h"
#include "sql/option_values.h"
#include "storage/temp/environment.h"
#include "storage/temp/page_cache.h"
#include "storage/temp/stores/store_admin.h"
#include "sync/client/engine/background_retry.h"
#include "sync/client/engine/engine_sides.h"
#include "sync/client/engine/progress_records.h"
#include "sync/client/engine/send_triggers_choice.h"
#include "sync/client/schedule/schedule.h"
#include "sync/client/settings/sync_settings.h"
#include "sync/client/worker/main_parms.h"
#include "sync/download/download_files.h"
#include "sync/download/download_owner.h"
#include "sync/download/download_source.h"
#include "sync/local/definitions/sync_info.h"
#include "sync/local/hooks/hooks.h"
#include "sync/local/options/run_options.h"
#include "sync/local/table_order.h"
#include "sync/protocol/connection/server_connection.h"
#include "sync/protocol/conversation/conversation.h"
#include "sync/protocol/responses/response_source.h"
#include "sync/upload/builder/upload_builder.h"
#include "sync/upload/entries/blob_store.h"
#include "sync/upload/log_scan/log_sync.h"
#include "sync/upload/log_scan/sync_info_definitions.h"
#include "sync/upload/selection/upload_data.h"
#include "sync/upload/selection/upload_selection.h"

namespace admintool::sync {

class SyncDB;
class SyncError;
class SyncOutput;

inline constexpr size_t kTitleBufferSize = 256;
// The prefix of the engine's temporary files; start-up removes every file that begins with it.
inline constexpr const char* kSyncTempPrefix = "TVSY";

class DbsyncMain final : public DbsyncMainBase,
                         public HookHost,
                         public DownloadStreamHost,
                         public DownloadProgress {
 public:
  DbsyncMain();
  ~DbsyncMain();
  DbsyncMain(const DbsyncMain&) = delete;
  DbsyncMain& operator=(const DbsyncMain&) = delete;

  // ---- The worker's run ----

  // The whole run of the worker: start-up, the synchronizations the schedule asks for, and the
  // shut-down, which sets `parms->ret` and, last, `parms->main_done_bool`.
  void Main(a_main_parms* parms);

  // Start-up step 1: takes the entry's records, the message hub and the error reporter, and
  // computes the verbosity from the command line's options.
  void AttachToEntry(a_main_parms& parms);
  // The start-up steps after AttachToEntry; gives 0 or the exit code of the failed step. In server
  // mode a failed start-up keeps the worker up as a dead server until shutdown.
  uint16_t StartUp();
  // Ends the run with `code`: closes what is open, frees what the worker owns, shows the final
  // progress and gives the run's exit code.
  uint16_t ShutDown(uint16_t code);

  // ---- Progress and waiting ----

  // A check-shutdown call answers 0 at once when the synchronization was cancelled; every other
  // call goes to doUpdateGui with the entry's progress record.
  short UpdateGui(a_gui_status status, uint64_t begin_or_where, uint64_t end, const char* text);
  // 0 when shutdown was requested, 2 when the host asked for a synchronization now (the request
  // is then cleared), else 1. With `seconds` > 0 it first waits that long, counted by the pump.
  int SleepForSeconds(int32_t seconds);
  // Reports `text` as informational messages "%1!s!" numbered `errid`, in lines of at most 255
  // characters that start with `indent` spaces; with `hide` every character shows as '*'.
  void LogLongMessage(size_t indent, std::string_view text, bool hide, uint32_t errid);
  // With option verbosity, shows the synchronization's extended options; their passwords and
  // authentication parameters are masked while passwords are hidden.
  void LogExtendedOptions(const a_string_parms& options);
  void setUIWaitingForDownload();
  void SetUIWaitingForServerReq();
  bool ShutdownRequested() const;

  static void timeStampToSQLDateTime(const a_timestamp& timestamp, SQLDATETIME& sqlDateTime);
  static void SqlDateTimeToTimeStamp(const SQLDATETIME& sqlDateTime, a_timestamp& timestamp);

  // ---- Definitions and options ----

  SyncInfo* GetSyncInfo() { return _syncInfo.get(); }
  SyncDB* GetSyncDB() { return _syncdb; }
  const DbsyncStartupCmd* GetStartupCmd() const { return _cmd; }
  const VerbosityInfo& GetVerbosityInfo() const { return _verbosity; }
  SyncSettings& Settings() { return _settings; }
  ServerConnection& Connection() { return _connection; }
  // The face that the server connection and the conversation are given.
  ConversationOwner& ConversationFace() { return _conversationSide; }
  HookObject* GetHookObject() { return _hookObj.get(); }
  bool IsDeadServer() const { return _deadServer.load(); }
  uint32_t InitLogFileSize() const { return _init_log_file_size; }

  // ---- DbsyncMainBase ----
  VerbosityInfo* GetVerbosity() override { return &_verbosity; }
  SyncError* GetErrorObj() override { return _errorObj; }
  bool TableLockingInForce() const override { return _builder.MinTableLock() != TL_OFF; }

  // ---- What the faces share: the conversation's face (ConnectionOwner) forwards to these ----
  void LogIOError() override { ReportStreamError(false); }
  // Reports the stream's error, taken over under the stream lock, as an error; as a warning when
  // asked and one is set.
  void ReportStreamError(bool as_warning);
  bool ContinueRunning() { return !ShutdownRequested() && !_cancel.load(); }
  // The host's status callback, without data.
  void ReportStatus(int status);
  bool HookExists(const char* name) { return _hookObj != nullptr && _hookObj->HookExists(name); }

  // ---- HookHost ----
  bool HidePasswords() const override { return _cmd == nullptr || _cmd->hide_tv_pwd; }
  a_table_lock_mode MaxTableLock() const override { return _builder.MaxTableLock(); }
  const char* UploadScriptVersion() const override;
  a_redo_pos GetStartOffset(uint32_t pubId) const override;

  // ---- DownloadStreamHost and DownloadProgress ----
  VFileManager& TempFileManager() override { return _vadmin->fileManager(); }
  SyncBlobMgr* GetBlobMgr() { return _blobManager.get(); }
  bool Cancelled() override { return _cancel || ShutdownRequested(); }
  void SetIndicator(uint32_t range) override;
  void UpdateIndicator(uint32_t position) override;
  void SetMessage(std::string_view text) override;
  bool CheckShutdown() override;

 private:
  friend class EngineConversation;
  friend class EngineUpload;
  friend class EngineDownload;
  friend class EngineProgress;
  friend class EngineSchedule;
  friend class EngineServerMode;

  // ---- Start-up ----
  uint16_t StartUpFailed(uint16_t code);
  uint16_t CreateSchedule();
  void RemoveStaleTempFiles();
  uint16_t CreateDefinitions();
  uint16_t ConnectLocalDatabase();
  bool CreateTempFileStore();
  uint16_t StayAsDeadServer(uint16_t startupCode);
  void ShowFinalProgress(uint16_t code);

  // ---- The passes (dbsync_pass.cpp) ----
  // What a pass ends with.
  enum class PassEnd {
    kGoOn,    // to the next steps
    kFinish,  // to the end of the synchronization
    kEndRun,  // the run ends at once
  };
  struct Pass {
    bool continuing = false;  // an incremental segment or a partial upload of the last pass
    uint16_t code = 0;
    bool abort = false;
    bool beginReported = false;  // status 101 was reported
    bool forceRescan = false;
    bool shutdownAtEnd = false;
  };
  // Loops over the passes until the schedule, a failure or a shutdown ends the run; gives the
  // run's code.
  uint16_t RunSynchronizations();
  PassEnd PreparePass(Pass& pass);
  PassEnd WaitForUpload(Pass& pass);
  PassEnd SettleOptions(Pass& pass);
  PassEnd BeginSynchronization(Pass& pass);
  void UploadAndConverse(Pass& pass);
  void RunConversation(Pass& pass);
  // The end of a synchronization; false when the run ends.
  bool EndOfSynchronization(Pass& pass);
  void FinishSynchronization(Pass& pass);
  void SettleBackgroundRollback(Pass& pass);
  bool AfterSynchronization(Pass& pass);
  void ReportBeginSync();
  void ApplySendTriggers(bool firstSync, bool forceRescan);
  void UpdateBuildSettings();
  void ApplyScanSettings();
  bool ComputeNonUploadPubs() const;
  void ResetDownloadFileInfo();
  void CloseDownloadStream();
  uint64_t RestartableDownloadSize();
  void RemoveFailedDownloadFile();
  HookUpload CurrentHookUpload();
  std::string SubscriptionNames() const;

  // The builder's routing bits cover every upload that the selection built.
  void UploadsBuilt();
  // Takes the credentials that a server-mode client gave for the local database.
  void ApplyNewCredentials();

  // ---- The conversation's helpers (dbsync_conversation.cpp) ----
  bool ConnectServer();
  const DbsyncSyncCmd* ConversationCmd();
  void SayGoodbye();

  // ---- The download's helpers (dbsync_download.cpp) ----
  int ApplyDownload(TVResponseReader& reader, DownloadReadAhead& read_ahead);
  int ApplyFileBasedDownload();
  // The order of a download that names its tables itself (a file, a continued download): the
  // tables of the current upload's subscriptions, placed as the download lists them. False when
  // they cannot be read (reported).
  bool MakeFileOrder();
  SyncDownloadInfo DownloadInfo();

  // ---- Collaborators ----
  SyncError* _errorObj = nullptr;    // process-wide, not owned
  SyncOutput* _outPutObj = nullptr;  // the run's message hub, not owned
  SyncUpdateGuiParms* _update_parm = nullptr;
  a_sleep_parms* _sleepParm = nullptr;
  a_main_parms* _mainParms = nullptr;
  const DbsyncStartupCmd* _cmd = nullptr;
  const DbsyncSyncCmd* _syncCmd = nullptr;  // the command line's per-synchronization options
  DbsyncSyncCmd _runCmd;                    // a copy the schedule may lay its options over
  DbsyncSyncCmd* _passCmd = nullptr;        // this synchronization's, from the schedule
  DbsyncSyncCmd _conversationCmd;           // what the conversation is given of it
  std::unique_ptr<SyncInfo> _syncInfo;
  SyncDB* _syncdb = nullptr;  // belongs to _syncInfo
  std::unique_ptr<SyncInfoDefinitions> _scanDefs;
  std::unique_ptr<HookObject> _hookObj;
  std::unique_ptr<SyncBaseSchedule> _scheduler;
  VEnvironment _vdataEnv;
  std::unique_ptr<VDataCacheBase> _vcache;
  std::unique_ptr<VAdmin> _vadmin;
  std::unique_ptr<SyncBlobMgr> _blobManager;    // on the administrator's file manager
  std::unique_ptr<TableSortBase> _tableSorter;  // the table order of the current upload
  VerbosityInfo _verbosity;
  // _verbosity.server, for the server-mode readers: the flags above share bytes that the worker
  // rewrites while they read.
  std::atomic<bool> _serverVerbose{false};
  a_scan_log _sinfo;

  // ---- The faces shown to the components, and the components ----
  EngineConversation _conversationSide{*this};
  EngineUpload _uploadSide{*this};
  EngineDownload _downloadSide{*this};
  EngineProgress _progressSide{*this};
  EngineSchedule _scheduleSide{*this};
  EngineServerMode _serverSide{*this};

  // ---- Settings of the current synchronization ----
  SyncSettings _settings;

  // ---- Server connection, and the conversation over it ----
  ServerConnection _connection{_conversationSide};
  std::atomic<bool> _deadServer{false};
  SyncConversation _conversation{_conversationSide};

  // ---- Uploads: the uploads of the schedule, the current one and the publications they cover --
  UploadSelection _selection{_uploadSide};
  ScheduledUpload* _schedUpload = nullptr;

  // ---- Log scan and upload building ----
  UploadBuilder _builder{_uploadSide};
  LogSyncBackEnd _logBackEnd{_builder};
  a_redo_pos _scanStart = kNoRedoPos;
  a_redo_pos _scanStop = kNoRedoPos;
  bool _firstScan = true;       // the first scan of the run, or after a rescan
  bool _firstSyncOfRun = true;  // the run's first synchronization
  SendTriggersChoice _sendTriggers;
  uint32_t _init_log_file_size = 0;
  bool _reloadSchema = false;
  bool _abortedAtStartUp = false;  // the abort hook ended the run before its first synchronization
  uint16_t _lastExitCode = 0;      // of the most recent failed synchronization
  BackgroundRetry _backgroundRetry;
  std::vector<const SyssyncRow*> _hookRows;  // the subscriptions the hooks are told of
  bool _conflictRetry = false;               // this synchronization is retried after a conflict
  bool _restart = false;    // the end hook or the host asked for the same upload again
  bool _committed = false;  // the server committed this synchronization's upload
  // The begin hook of this synchronization's first pass ran: the end hook is due after its last.
  bool _beginHookRan = false;

  // ---- Records, and the download ----
  ProgressRecords _records{_progressSide};
  DownloadState _download;
  std::unique_ptr<ResponseSource> _downloadSource;  // what _downloadStream reads
  std::unique_ptr<RPInputSyncStream> _downloadStream;
  std::unique_ptr<TableSortDummy> _fileOrder;
  bool _continueNext = false;  // the end hook asked to continue the download

  // ---- Progress ----
  std::array<char, kTitleBufferSize> _lbuff{};

  // ---- Shutdown ----
  std::atomic<bool>* _shutdown = nullptr;  // the entry's shutdown flag
  bool _shutdownReq = false;
  std::atomic<bool> _shutdownFromAPI{false};
  std::atomic<bool> _cancel{false};
  // Credentials that a server-mode client gave, applied at the next local connect.
  std::mutex _credentialsMutex;
  std::optional<std::pair<std::string, std::string>> _newCredentials;
};

// The body of the worker thread: a DbsyncMain on the worker's stack runs the whole run.
void DBSyncMainStub(void* parms);

}  // namespace admintool::sync
