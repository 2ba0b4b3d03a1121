// The start-up and the shut-down of the engine.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "base/os/threads.h"
#include "base/paths/directories.h"
#include "base/text/ascii.h"
#include "locale/messages/lang_string.h"
#include "messages/sync.h"
#include "storage/temp/caches/fixed_cache.h"
#include "storage/temp/caches/growable_cache.h"
#include "sync/client/engine/dbsync_main.h"
#include "sync/client/exit_codes.h"
#include "sync/client/schedule/util_schedule.h"
#include "sync/client/settings/option_checks.h"
#include "sync/local/database/sync_db.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {
namespace {

constexpr uint16_t kNoMemoryNumber = 1418;
constexpr uint32_t kDefinitionsSize = 456;
constexpr uint32_t kHookObjectSize = 120;
constexpr uint16_t kDeadServerNumber = 1228;
constexpr uint16_t kStillDeadServerNumber = 1229;
constexpr uint32_t kDeadServerStepMs = 1000;
constexpr uint32_t kDeadServerReminderSteps = 120;
constexpr size_t kPrefixLength = 4;

CacheLimit LimitOf(uint32_t value, char suffix) {
  if (suffix == 'P' || suffix == 'p') return {CVST_PERCENT, value};
  if (suffix != '\0') return {CVST_ABSOLUTE, value};
  return {};
}

}  // namespace

void DbsyncMain::Main(a_main_parms* parms) {
  AttachToEntry(*parms);
  uint16_t code = StartUp();
  if (code == 0 && !_deadServer.load() && !_abortedAtStartUp) code = RunSynchronizations();
  ShutDown(code);
}

void DBSyncMainStub(void* parms) {
  auto engine = std::make_unique<DbsyncMain>();
  engine->Main(static_cast<a_main_parms*>(parms));
}

uint16_t DbsyncMain::StartUp() {
  if (const uint16_t code = CreateSchedule(); code != 0) return code;
  _connection.SetFirstUploadSegment(true);
  _download._dnld_read_strid = msg::kSyncDownloadNothingReceived;
  _download._dnld_read_errid = 1055;

  HubReport report;
  if (ValidateStartupCmdLine(*_cmd, report) != kSyncOk) return StartUpFailed(kSyncFailed);
  _builder.initScanLogInfo(_sinfo);
  if (!_connection.initStreams(_cmd->encrypted_stream_opts)) return StartUpFailed(kSyncFailed);
  RemoveStaleTempFiles();
  if (const uint16_t code = CreateDefinitions(); code != 0) return StartUpFailed(code);
  if (const uint16_t code = ConnectLocalDatabase(); code != 0) return StartUpFailed(code);
  if (!_syncInfo->LoadSyncInfo(false)) {
    const int code = _syncInfo->GetErrorAsExitCode();
    if (code != 0) return static_cast<uint16_t>(code);
  }
  bool abort = false;
  if (const uint16_t code = _scheduler->Init(this, _hookObj.get(), abort, &_runCmd); code != 0) {
    return code;
  }
  if (abort) {
    _abortedAtStartUp = true;
    return 0;
  }
  if (!CreateTempFileStore()) return kSyncNoMemory;
  if (const uint16_t code = _selection.fillUploadInfo(*_scheduler); code != 0) return code;
  if (!_selection.Uploads().empty())
    _selection.SetCurrentUpload(_selection.Uploads().front().get());
  UploadsBuilt();

  _reloadSchema = true;
  if (_cmd->server_mode) {
    // A server waits for its first request before it needs the database.
    _syncdb->Disconnect();
    _reloadSchema = false;
  }
  return 0;
}

void DbsyncMain::UploadsBuilt() {
  uint32_t count = 0;
  for (const auto& upload : _selection.Uploads()) count = std::max(count, upload->bit_index + 1);
  _builder.allocOpAppliedVector(count);
  _progressSide.Forget();
}

uint16_t DbsyncMain::CreateSchedule() {
  _runCmd = *_syncCmd;
  try {
    if (_cmd->server_mode) {
      if (_mainParms->server_schedule == nullptr) return kSyncFailed;
      _scheduler = _mainParms->server_schedule(_scheduleSide, _scheduleSide, _scheduleSide, *_cmd,
                                               _serverSide);
    } else {
      _scheduler =
          std::make_unique<SyncUtilSchedule>(_scheduleSide, _scheduleSide, _scheduleSide, *_cmd);
    }
  } catch (const std::bad_alloc&) {
    return kSyncNoMemory;
  }
  return 0;
}

// Outside server mode a failed start-up ends the run. A server initialises its service anyway and
// stays reachable as a dead server; the run still ends with the start-up's code.
uint16_t DbsyncMain::StartUpFailed(uint16_t code) {
  if (!_cmd->server_mode) return code;
  bool abort = false;
  const uint16_t scheduled = _scheduler->Init(this, _hookObj.get(), abort, &_runCmd);
  if (scheduled != 0 || abort) return code;
  return StayAsDeadServer(code);
}

// Every file of the temporary directory whose name begins with the engine's prefix is left over
// from an earlier run: open page files survive the unlinking.
void DbsyncMain::RemoveStaleTempFiles() {
  const std::string sample = GetTempFilename(kSyncTempPrefix);
  const size_t slash = sample.rfind('/');
  if (slash == std::string::npos) return;
  const std::string directory = sample.substr(0, slash + 1);
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.size() < kPrefixLength ||
        !EqualsIgnoreCase(name.substr(0, kPrefixLength), kSyncTempPrefix)) {
      continue;
    }
    (void)::unlink((directory + std::string(name)).c_str());
  }
  ::closedir(listing);
}

uint16_t DbsyncMain::CreateDefinitions() {
  try {
    _syncInfo = std::make_unique<SyncInfo>(this, _cmd->encryption_key);
  } catch (const std::bad_alloc&) {
    SyncOutput::OutputMsgByID(DMT_ERROR, kNoMemoryNumber, msg::kSyncNoMemory, kDefinitionsSize);
    return kSyncNoMemory;
  }
  if (!_syncInfo->Initialize(_cmd->connectparms)) return kSyncFailed;
  _syncdb = _syncInfo->GetSyncDB();
  _scanDefs = std::make_unique<SyncInfoDefinitions>(*_syncInfo);
  return 0;
}

uint16_t DbsyncMain::ConnectLocalDatabase() {
  try {
    _hookObj = std::make_unique<HookObject>(_syncInfo.get(), this, _errorObj);
  } catch (const std::bad_alloc&) {
    SyncOutput::OutputMsgByID(DMT_ERROR, kNoMemoryNumber, msg::kSyncNoMemory, kHookObjectSize);
    return kSyncNoMemory;
  }
  if (!_syncdb->Connect()) return kSyncFailed;
  if (!_hookObj->InitHooks()) return kSyncFailed;
  _errorObj->SetHookObject(_hookObj.get());
  return 0;
}

bool DbsyncMain::CreateTempFileStore() {
  _vdataEnv._msg_rtn = SyncOutput::VdataMsg;
  _vdataEnv._error_rtn = SyncError::VdataErr;
  _vdataEnv._log_rtn = SyncOutput::VdataLog;
  _vdataEnv._warn_rtn = SyncOutput::VdataWarn;
  _vdataEnv._debug_mode = _cmd->debug;
  if (_cmd->use_fixed_cache) {
    auto cache = std::make_unique<VDataStdCache>(&_vdataEnv, _cmd->init_cache, kSyncTempPrefix);
    if (!cache->IsReady()) {
      SyncOutput::OutputMsgByID(DMT_ERROR, kNoMemoryNumber, msg::kSyncNoMemory, _cmd->init_cache);
      return false;
    }
    _vcache = std::move(cache);
  } else {
    const CacheLimits limits{LimitOf(_cmd->min_cache, _cmd->min_cache_suffix),
                             LimitOf(_cmd->init_cache, _cmd->init_cache_suffix),
                             LimitOf(_cmd->max_cache, _cmd->max_cache_suffix)};
    _vcache =
        std::make_unique<VDataDynCache>(&_vdataEnv, limits, kSyncTempPrefix, _cmd->cache_verbosity);
  }
  StoreOptions options;
  options.exclude_trigger = !_sinfo.include_trigger_trans;
  _vadmin = std::make_unique<VAdmin>();
  _vadmin->init(_vdataEnv, options, *_vcache);
  _blobManager =
      std::make_unique<SyncBlobMgrLite>(_vadmin->fileManager(), _cmd->strictly_free_memory);
  return true;
}

// A server that cannot start stays reachable, so that its controller learns why, until it is shut
// down; the run then ends with the start-up's code.
uint16_t DbsyncMain::StayAsDeadServer(uint16_t startupCode) {
  _deadServer = true;
  _errorObj->GeneralErrorMsg(msg::kSyncDeadServer, kDeadServerNumber);
  for (uint32_t steps = 0; !ShutdownRequested();) {
    delay(kDeadServerStepMs);
    if (++steps % kDeadServerReminderSteps == 0 && !ShutdownRequested()) {
      _errorObj->GeneralErrorMsg(msg::kSyncStillDeadServer, kStillDeadServerNumber);
    }
  }
  return startupCode;
}

uint16_t DbsyncMain::ShutDown(uint16_t code) {
  _settings.output_handle.reset();
  if (_connection.IsConnected()) SayGoodbye();
  if (_builder.ScanOpen()) _builder.syncScanLogFini(false, 0);
  CloseDownloadStream();
  if (_download._dnld_fhdl >= 0) DownloadFiles(_downloadSide).closeDnldFile();

  uint16_t finalCode = code;
  // A stop ends the run without a failure of its own; a dead server keeps why it could not start.
  if ((_shutdownFromAPI.load() || _shutdownReq) && !_deadServer.load()) finalCode = 0;
  // The process-exit-code hook may replace the code; without hooks the final code stands.
  if (_hookObj == nullptr) {
    _lastExitCode = finalCode;
  } else {
    // When the schedule ran out of synchronizations the hook is disabled: the last code stays.
    int newCode = 0;
    if (_hookObj->CallProcessRetHook(finalCode, _lastExitCode, &newCode, true, false)) {
      _lastExitCode = static_cast<uint16_t>(newCode);
    } else {
      _lastExitCode = finalCode != 0 ? finalCode : kSyncFailed;
    }
  }
  _mainParms->ret = _lastExitCode;
  if (_scheduler != nullptr) _scheduler->ShutDown();

  _fileOrder.reset();
  _tableSorter.reset();
  _selection.freeUploadInfo();
  _progressSide.Forget();
  _blobManager.reset();
  _vadmin.reset();
  _vcache.reset();
  _scheduler.reset();
  _errorObj->SetHookObject(nullptr);
  _hookObj.reset();
  _scanDefs.reset();
  _syncdb = nullptr;
  _syncInfo.reset();
  ShowFinalProgress(_lastExitCode);
  _mainParms->main_done_bool = true;
  return _lastExitCode;
}

void DbsyncMain::ShowFinalProgress(uint16_t code) {
  const uint32_t text = FinalProgressText(code);
  UpdateGui(UPDATE_GUI_SET_MESSAGE, 0, 0, OSLangString.GetString(text).c_str());
  UpdateGui(UPDATE_GUI_SET_INDICATOR, 0, 1, nullptr);
  UpdateGui(UPDATE_GUI_UPD_INDICATOR, 1, 0, nullptr);
}

}  // namespace admintool::sync
