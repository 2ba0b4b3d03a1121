// The engine of the synchronization client: one DbsyncMain per worker thread owns the state of a
// run, from start-up through every synchronization to the shut-down. The components below it
// reach it through their owner interfaces, which it implements.
//
// Ownership: the message hub, the error reporter, the entry's progress and sleep records and the
// start-up options belong to the entry and outlive the engine; everything held by unique_ptr, and
// the objects embedded here, belong to the engine. The SyncDB belongs to the SyncInfo.
//
// Threads: everything runs on the worker thread, except what the interfaces mark otherwise (the
// liveness time-out, read by the liveness thread, is guarded by the server connection).
//
// Members are grouped by subject. Each group is extended by the component that owns the behaviour
// around it, in its own section.
#pragma once

#include <admintool/progress.h>
#include <admintool/sync.h>
#include <sqldef.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "locale/datetime/date.h"
#include "log/source/scan_log.h"
#include "sql/option_values.h"
#include "storage/temp/environment.h"
#include "storage/temp/page_cache.h"
#include "storage/temp/store_admin.h"
#include "sync/client/hooks.h"
#include "sync/client/main_parms.h"
#include "sync/client/run_options.h"
#include "sync/client/sync_settings.h"
#include "sync/download/download_source.h"
#include "sync/download/table_order.h"
#include "sync/local/sync_info.h"
#include "sync/protocol/server_connection.h"
#include "sync/upload/blob_store.h"
#include "sync/upload/log_rescan_state.h"
#include "sync/upload/upload_data.h"

namespace admintool::sync {

class SyncDB;
class SyncError;
class SyncOutput;

inline constexpr size_t kExpectedResponseSlots = 128;
inline constexpr size_t kReconnectResponseSlots = 32;
inline constexpr size_t kReconnectIdSize = 16;
inline constexpr size_t kAuthBufferSize = 128;
inline constexpr size_t kCauseBufferSize = 80;
inline constexpr size_t kTitleBufferSize = 256;
// The prefix of the engine's temporary files; start-up removes every file that begins with it.
inline constexpr const char* kSyncTempPrefix = "TVSY";

class DbsyncMain final : public DbsyncMainBase,
                         public ConnectionOwner,
                         public HookHost,
                         public DownloadStreamHost,
                         public DownloadProgress {
 public:
  DbsyncMain();
  ~DbsyncMain();
  DbsyncMain(const DbsyncMain&) = delete;
  DbsyncMain& operator=(const DbsyncMain&) = delete;

  // ---- The worker's run ----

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
  HookObject* GetHookObject() { return _hookObj.get(); }
  bool IsDeadServer() const { return _deadServer.load(); }
  uint32_t InitLogFileSize() const { return _init_log_file_size; }

  // ---- DbsyncMainBase ----
  VerbosityInfo* GetVerbosity() override { return &_verbosity; }
  SyncError* GetErrorObj() override { return _errorObj; }
  bool TableLockingInForce() const override { return _minTableLock != TL_OFF; }

  // ---- ConnectionOwner ----
  const VerbosityInfo& GetVerbosity() const override { return _verbosity; }
  void LogIOError() override;
  void SetOutputFailed() override { _scan.outputFailed = true; }
  uint16_t GetLivenessTimeout() override { return _connection.GetLivenessTimeout(); }
  int GetRawOutputFile() const override { return _settings.output_handle.get(); }
  bool ContinueRunning() override;
  std::optional<std::string> GetCertificate(std::string_view name) override;
  std::string GetRemoteId() override;
  bool HidePasswords() const override;
  void ReportStreamError(bool as_warning) override;
  void ReportStatus(int status) override;
  void ResetUploadByteCount() override { _protocol.uploadByteCount = 0; }
  bool HookExists(const char* name) override;
  HookRun CallHook(const char* name, std::vector<HookEntry>& entries) override;

  // ---- HookHost ----
  a_table_lock_mode MaxTableLock() const override { return _maxTableLock; }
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
  // ---- Start-up ----
  uint16_t StartUpFailed(uint16_t code);
  void RemoveStaleTempFiles();
  uint16_t CreateDefinitions();
  uint16_t ConnectLocalDatabase();
  bool CreateTempFileStore();
  uint16_t StayAsDeadServer(uint16_t startupCode);
  void ShowFinalProgress(uint16_t code);

  // ---- Collaborators ----
  SyncError* _errorObj = nullptr;    // process-wide, not owned
  SyncOutput* _outPutObj = nullptr;  // the run's message hub, not owned
  SyncUpdateGuiParms* _update_parm = nullptr;
  a_sleep_parms* _sleepParm = nullptr;
  a_main_parms* _mainParms = nullptr;
  const DbsyncStartupCmd* _cmd = nullptr;
  const DbsyncSyncCmd* _syncCmd = nullptr;  // the command line's per-synchronization options
  std::unique_ptr<SyncInfo> _syncInfo;
  SyncDB* _syncdb = nullptr;  // belongs to _syncInfo
  std::unique_ptr<HookObject> _hookObj;
  VEnvironment _vdataEnv;
  std::unique_ptr<VDataCacheBase> _vcache;
  std::unique_ptr<VAdmin> _vadmin;
  std::unique_ptr<SyncBlobMgr> _blobManager;  // on the administrator's file manager
  std::unique_ptr<TableSorter> _tableSorter;
  VerbosityInfo _verbosity;
  a_scan_log _sinfo;

  // ---- Settings of the current synchronization ----
  SyncSettings _settings;
  bool _uploadOnlySync = false;
  bool _downloadOnlySync = false;

  // ---- Server connection ----
  ServerConnection _connection{*this};
  std::atomic<bool> _deadServer{false};

  // ---- Uploads: the uploads of the schedule, the current one and the publications they cover --
  UploadData* _cur_upload = nullptr;
  struct UploadState {
    bool one_off_sync = false;
    uint32_t checkSubCnt = 0;
  } _uploads;

  // ---- Log scan and upload building ----
  struct ScanState {
    uint32_t operation_cnt = 0;
    uint32_t scan_stage = 0;
    uint32_t insert_cnt = 0;
    uint32_t update_cnt = 0;
    uint32_t delete_cnt = 0;
    bool dump_data = false;
    bool outputFailed = false;
    bool incremental_uploading = false;
    bool ignoreOp = false;
    bool op_applied_to_cur_upld = false;
    bool first_upload_segment = true;
    bool nonUploadPubs = false;
    LogRescanState logscan_state = LRESCAN_NONE;
    bool logscan_retry = false;
    bool completeRescan = false;
  } _scan;
  uint32_t _init_log_file_size = 0;
  bool _reloadSchema = false;
  uint16_t _lastExitCode = 0;  // of the most recent failed synchronization

  // ---- Protocol: the conversation with the server ----
  struct ProtocolState {
    std::string uploadStatus;  // handed to the end hook
    bool explicitProgressSent = true;
    bool uploadSucceeded = false;
    bool activeLogScan = false;
    bool reportErrorResponses = true;
    bool resendForProtocolChange = false;
    bool doingProtocolCheck = false;
    uint64_t curProtocolBits = 0;
    uint64_t maxProtocolBits = 1;
    uint64_t minProtocolBits = 1;
    uint32_t reconnect_id_len = 0;
    std::array<uint8_t, kReconnectIdSize> reconnect_id{};
    std::array<char, kAuthBufferSize> auth_buffer{};
    std::array<char, kCauseBufferSize> cause_buffer{};
    uint64_t uploadByteCount = 0;
  } _protocol;

  // ---- Table locks ----
  a_table_lock_mode _reqTableLock = TL_UNKNOWN;
  a_table_lock_mode _maxTableLock = TL_UNKNOWN;
  a_table_lock_mode _minTableLock = TL_UNKNOWN;

  // ---- Download: download files, the restartable download and the download stream ----
  struct DownloadState {
    bool continue_download = false;
    bool download_to_continue = false;
    bool dnld_received = false;
    uint32_t dnld_read_strid = 0;
    uint16_t dnld_read_errid = 0;
  } _download;

  // ---- Progress ----
  std::array<char, kTitleBufferSize> _lbuff{};

  // ---- Shutdown ----
  std::atomic<bool>* _shutdown = nullptr;  // the entry's shutdown flag
  bool _shutdownReq = false;
  std::atomic<bool> _shutdownFromAPI{false};
  std::atomic<bool> _cancel{false};
};

}  // namespace admintool::sync
