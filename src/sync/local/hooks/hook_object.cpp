// The hook object: the probe, the entries every hook receives, and one call with its connection,
// schema lock, filtering state, commit and rollback.
#include "sync/local/hooks/hooks.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "config/connection_strings/keyword_slots.h"
#include "messages/sync.h"
#include "sync/local/definitions/sync_info.h"
#include "sync/local/options/secret_masking.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {
namespace {

constexpr char kToolName[] = "dbtvsync";
// The dictionary keeps values up to this length.
constexpr size_t kMaxHookValue = 10240;

// clang-format off
constexpr HookSpec kHookSpecs[] = {
  {Hook::kBegin, "sp_hook_dbtvsync_begin", hook_bit::kBegin, hook_bit::kEnd, true, false},
  {Hook::kEnd, "sp_hook_dbtvsync_end", hook_bit::kEnd, 0, true, false},
  {Hook::kLogscanBegin, "sp_hook_dbtvsync_logscan_begin", hook_bit::kLogscanBegin,
   hook_bit::kLogscanEnd, true, false},
  {Hook::kLogscanEnd, "sp_hook_dbtvsync_logscan_end", hook_bit::kLogscanEnd, 0, true, false},
  {Hook::kDownloadBegin, "sp_hook_dbtvsync_download_begin", hook_bit::kDownloadBegin,
   hook_bit::kDownloadEnd, false, false},
  {Hook::kDownloadEnd, "sp_hook_dbtvsync_download_end", hook_bit::kDownloadEnd, 0, false, false},
  {Hook::kDownloadTableBegin, "sp_hook_dbtvsync_download_table_begin",
   hook_bit::kDownloadTableBegin, hook_bit::kDownloadTableEnd, false, false},
  {Hook::kDownloadTableEnd, "sp_hook_dbtvsync_download_table_end", hook_bit::kDownloadTableEnd, 0,
   false, false},
  {Hook::kDelay, "sp_hook_dbtvsync_delay", hook_bit::kDelay, 0, true, false},
  {Hook::kAbort, "sp_hook_dbtvsync_abort", hook_bit::kAbort, 0, true, false},
  {Hook::kUploadBegin, "sp_hook_dbtvsync_upload_begin", hook_bit::kUploadBegin,
   hook_bit::kUploadEnd, true, false},
  {Hook::kUploadEnd, "sp_hook_dbtvsync_upload_end", hook_bit::kUploadEnd, 0, true, false},
  {Hook::kSetConnectInfo, "sp_hook_dbtvsync_set_tv_connect_info", hook_bit::kSetConnectInfo, 0,
   true, false},
  {Hook::kDownloadRiViolation, "sp_hook_dbtvsync_download_ri_violation",
   hook_bit::kDownloadRiViolation, 0, false, false},
  {Hook::kDownloadLogRiViolation, "sp_hook_dbtvsync_download_log_ri_violation",
   hook_bit::kDownloadLogRiViolation, 0, true, true},
  {Hook::kLogRescan, "sp_hook_dbtvsync_log_rescan", hook_bit::kLogRescan, 0, true, false},
  {Hook::kProcessExitCode, "sp_hook_dbtvsync_process_exit_code", hook_bit::kProcessExitCode, 0,
   true, false},
  {Hook::kValidateDownloadFile, "sp_hook_dbtvsync_validate_download_file",
   hook_bit::kValidateDownloadFile, 0, true, false},
  {Hook::kSchemaUpgrade, "sp_hook_dbtvsync_schema_upgrade", hook_bit::kSchemaUpgrade, 0, true,
   false},
  {Hook::kSetExtendedOptions, "sp_hook_dbtvsync_set_extended_options",
   hook_bit::kSetExtendedOptions, 0, true, false},
  {Hook::kConnectFailed, "sp_hook_dbtvsync_tv_connect_failed", hook_bit::kConnectFailed, 0, true,
   false},
  {Hook::kAllError, kAllErrorHook, hook_bit::kAllError, 0, true, true},
  {Hook::kSqlError, kSqlErrorHook, hook_bit::kSqlError, 0, true, true},
  {Hook::kCommunicationError, kCommErrorHook, hook_bit::kCommunicationError, 0, true, true},
  {Hook::kMiscError, kMiscErrorHook, hook_bit::kMiscError, 0, true, true},
  {Hook::kUploadEndProgress, "sp_hook_dbtvsync_set_upload_end_progress",
   hook_bit::kUploadEndProgress, 0, true, false},
};
// clang-format on

const HookSpec* FindSpec(std::string_view name) {
  const auto* spec = std::ranges::find(kHookSpecs, name,
                                       [](const HookSpec& s) { return std::string_view(s.name); });
  return spec == std::end(kHookSpecs) ? nullptr : spec;
}

bool Is(const HookCall& call, Hook hook) {
  return std::string_view(call.getHookName()) == SpecOf(hook).name;
}

std::string Indexed(std::string_view base, size_t index) {
  return std::string(base) + '_' + std::to_string(index);
}

}  // namespace

const HookSpec& SpecOf(Hook hook) { return kHookSpecs[static_cast<size_t>(hook)]; }

std::optional<Hook> HookNamed(std::string_view name) {
  for (const HookSpec& spec : kHookSpecs) {
    if (name == spec.name) return spec.hook;
  }
  return std::nullopt;
}

std::string HookTimeText(const SQLDATETIME& time) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%06u", unsigned{time.year},
                unsigned{time.month} + 1U, unsigned{time.day}, unsigned{time.hour},
                unsigned{time.minute}, unsigned{time.second},
                static_cast<unsigned>(time.microsecond));
  return text;
}

HookObject::HookObject(SyncInfo* syncInfo, HookHost* syncMain, SyncError* errObj)
    : _errObj(errObj),
      _syncInfo(syncInfo),
      _syncdb(syncInfo->GetSyncDB()),
      _syncMain(syncMain),
      _verbosity(_syncdb->GetVerbosity()) {
  _syncdb->SetHookDictReporter(this);
}

HookObject::~HookObject() { _syncdb->SetHookDictReporter(nullptr); }

bool HookObject::InitHooks() {
  ResetHooksToCall();
  const bool probed = probeForHooks();
  _initialized = true;
  _ping = false;
  _ignore_errors = false;
  return probed;
}

bool HookObject::probeForHooks() {
  _hookList = std::make_unique<ToolHookList>(&SyncError::HookErr, &SyncOutput::HookMsg,
                                             _verbosity->hook, kToolName);
  if (!_syncdb->OpenHookList(*_hookList)) return false;
  std::string owner, name;
  bool err = false;
  while (_syncdb->GetNextHook(&owner, &name, &err)) _hookList->addProbedHook(owner, name);
  if (!_syncdb->CloseHookList() || err) return false;
  _hookList->finiHookProbe();
  return true;
}

bool HookObject::HookExists(const char* name) {
  return _hookList != nullptr && _hookList->hookExists(name);
}

bool HookObject::OpenErrorConnect(bool setIsolation) {
  return _syncdb->OpenErrorConnect(setIsolation);
}

bool HookObject::CloseErrorConnect() { return _syncdb->CloseErrorConnect(); }

bool HookObject::CallErrorHook(const char* name, std::span<const Entry> entries,
                               int32_t& user_state) {
  const HookSpec* spec = FindSpec(name);
  if (spec == nullptr) return false;
  std::unique_ptr<HookCall> ran;
  const bool ok = GenericCallHook(spec->name, spec->mask, spec->disables, spec->commit,
                                  spec->own_connection, &ran, entries);
  if (ran != nullptr) user_state = GetInt32Val(ran.get(), "error hook user state");
  return ok;
}

void HookObject::ReportHookDictEntry(std::string_view name, std::string_view value) {
  if (!_verbosity->hook) return;
  SyncOutput::OutputMsgByID(DMT_MSG, 1419, msg::kSyncHookDictEntry, "#hook_dict", name,
                            shownValue(name, value));
}

std::string HookObject::shownValue(std::string_view name, std::string_view value) const {
  const bool optionText = name == "connection address" || name == "extended options";
  return optionText && _syncMain->HidePasswords() ? MaskOptionSecrets(value) : std::string(value);
}

bool HookObject::SetUploadInfo(const HookUpload& upload, const DbsyncSyncCmd& cmd,
                               const a_string_parms* ext) {
  InitHooks();
  _ping = cmd.ping;
  _ignore_errors =
      cmd.ignore_hook_errors || (ext != nullptr && ext->has(dbt_key::kIgnoreHookErrors) &&
                                 ProcessYesOrNo(ext->get(dbt_key::kIgnoreHookErrors).c_str()));
  _haveUser = upload.user != nullptr;
  _userName = _haveUser ? upload.user : "";
  _upldPubs.clear();
  for (const SyssyncRow* sub : upload.subscriptions) {
    _upldPubs.push_back({sub->_pubName != nullptr ? sub->_pubName : "",
                         sub->_subName != nullptr ? sub->_subName : "", sub->_pid});
  }
  return true;
}

void HookObject::ResetUploadInfo() {
  _haveUser = false;
  _userName.clear();
  _upldPubs.clear();
}

int32_t HookObject::GetInt32Val(const HookCall* call, const char* name) {
  const char* text = call->getResultDictEntry(name);
  if (text == nullptr) return 0;
  errno = 0;
  const long long value = std::strtoll(text, nullptr, 0);
  return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

bool HookObject::setHookEntry(HookCall& call, std::string_view name, std::string_view value) {
  if (value.size() > kMaxHookValue) {
    SyncOutput::OutputMsgByID(DMT_WARNING, 1316, msg::kSyncHookValueCut, name, call.getHookName());
  }
  return call.setInputDictEntry(name, value);
}

void HookObject::setCommonEntries(HookCall& call) {
  const char* version = _syncMain->UploadScriptVersion();
  if (version != nullptr && !Is(call, Hook::kValidateDownloadFile) &&
      !Is(call, Hook::kSetExtendedOptions)) {
    setHookEntry(call, "script version", version);
  }
  for (size_t i = 0; i < _upldPubs.size(); ++i) {
    setHookEntry(call, Indexed("publication", i), _upldPubs[i].pubName);
    setHookEntry(call, Indexed("subscription", i), _upldPubs[i].subName);
  }
  if (_haveUser) setHookEntry(call, "Tarvos user", _userName);
  if (Is(call, Hook::kLogscanBegin) || Is(call, Hook::kLogscanEnd)) {
    for (size_t i = 0; i < _upldPubs.size(); ++i) {
      const std::string offset = RedoPosToString(_syncMain->GetStartOffset(_upldPubs[i].pubId));
      setHookEntry(call, Indexed("starting log offset", i), offset);
      if (_upldPubs.size() == 1) setHookEntry(call, "starting log offset", offset);
    }
  }
}

bool HookObject::GenericCallHook(const char* hook_name, uint32_t hook_mask, uint32_t children_mask,
                                 bool commit, bool use_new_connection,
                                 std::unique_ptr<HookCall>* hook_ret,
                                 std::span<const HookParm> parms) {
  if (hook_ret != nullptr) hook_ret->reset();
  const an_sql_code saved_code = _syncdb->GetLastSqlcode();
  if (!_initialized || (_hooks_to_call & hook_mask) == 0 || _hookList == nullptr) return true;
  std::unique_ptr<HookCall> call = _hookList->initHookCall(hook_name);
  if (call == nullptr) return true;

  const bool ri_violation = Is(*call, Hook::kDownloadRiViolation);
  if (use_new_connection) {
    if (_syncMain->MaxTableLock() == TL_EXCLUSIVE) {
      SyncOutput::OutputMsgByID(DMT_WARNING, 1116, msg::kSyncHookMayBlock, hook_name);
    }
    const bool isolation = Is(*call, Hook::kDownloadLogRiViolation);
    if (!_syncdb->OpenErrorConnect(isolation)) {
      _errObj->GeneralErrorMsg(msg::kSyncHookConnectFailed, 1018, hook_name);
      return false;
    }
  }

  setCommonEntries(*call);
  for (const HookParm& parm : parms) setHookEntry(*call, parm.name, parm.value);

  // The hook's own changes are uploaded like any other: they are the database owner's. The
  // push nests inside the download's, and the pop gives that one back.
  bool ok = ri_violation || _syncdb->PushSetFiltering(false);
  Ran ran = Ran::kNo;
  bool locked_ok = true;
  if (ok) {
    locked_ok = lockedCall(*call, use_new_connection, &ran);
    ok = locked_ok && ran != Ran::kFailed;
    if (locked_ok && commit) ok = commitAfter(*call, use_new_connection, ok);
  }
  if (!ri_violation && !_syncdb->PopFiltering()) ok = false;
  if (use_new_connection) _syncdb->CloseErrorConnect();
  if (!locked_ok) return false;

  if (_ignore_errors) {
    _syncdb->InitLastSqlcode();
    if (saved_code != 0) _syncdb->SetLastSqlcode(saved_code);
    if (!ok) return true;
  } else if (!ok) {
    _hooks_to_call &= ~children_mask;
  }
  // Answers count only from a hook that ran and succeeded; the schema-upgrade hook's also from a
  // failed one, which may still ask to be dropped.
  const bool answered =
      ok ? ran == Ran::kSucceeded : ran == Ran::kFailed && Is(*call, Hook::kSchemaUpgrade);
  if (hook_ret != nullptr && answered) *hook_ret = std::move(call);
  return ok;
}

bool HookObject::CallHook(Hook hook, std::span<const HookParm> parms,
                          std::unique_ptr<HookCall>* hook_ret) {
  const HookSpec& spec = SpecOf(hook);
  return GenericCallHook(spec.name, spec.mask, spec.disables, spec.commit, spec.own_connection,
                         hook_ret, parms);
}

bool HookObject::lockedCall(HookCall& call, bool own_connection, Ran* ran) {
  if (_ping) return true;
  if (Is(call, Hook::kSchemaUpgrade) || _syncdb->IsSyncSchemaLocked()) {
    *ran = doCallHook(call, own_connection);
    return true;
  }
  if (!_syncdb->LockSyncSchema(true)) return false;
  *ran = doCallHook(call, own_connection);
  return _syncdb->LockSyncSchema(false);
}

bool HookObject::commitAfter(const HookCall& call, bool own_connection, bool hook_ok) {
  const bool keep = hook_ok || _ignore_errors;
  if (own_connection) {
    if (!keep) {
      SyncOutput::OutputMsgByID(DMT_MSG, 1009, msg::kSyncRollingBack);
      _syncdb->Rollback();
      return false;
    }
    if (!_syncdb->Commit()) {
      _errObj->GeneralErrorMsg(msg::kSyncHookCommitFailed, 1076, call.getHookName());
      return false;
    }
    if (_verbosity->hook) SyncOutput::OutputMsgByID(DMT_MSG, 1010, msg::kSyncCommitted);
    return hook_ok;
  }
  if (!keep) {
    _syncInfo->Rollback();
    return false;
  }
  if (!_syncInfo->Commit(_verbosity->hook)) {
    _errObj->GeneralErrorMsg(msg::kSyncHookCommitFailed, 1076, call.getHookName());
    return false;
  }
  return hook_ok;
}

HookObject::Ran HookObject::doCallHook(HookCall& call, bool own_connection) {
  if (_ping) return Ran::kSucceeded;
  if (!fillDictionary(call, own_connection)) {
    _errObj->GeneralErrorMsg(msg::kSyncHookDictFailed, 1074, call.getHookName());
    dropDictionary(own_connection);
    return Ran::kFailed;
  }
  const bool executed = execute(call.getCallSql());
  if (!executed) _errObj->GeneralErrorMsg(msg::kSyncHookFailed, 1075, call.getHookName());
  bool ok = executed;
  if (executed || Is(call, Hook::kSchemaUpgrade)) ok = readDictionary(call) && ok;
  // The dictionary goes also after a failure, so that the next call can make it again.
  if (!dropDictionary(own_connection)) ok = false;
  return ok ? Ran::kSucceeded : Ran::kFailed;
}

bool HookObject::fillDictionary(HookCall& call, bool own_connection) {
  const bool made = own_connection ? _syncdb->ClearHookDict() : execute(kCreateHookDict);
  if (!made) return false;
  std::string_view name, value;
  size_t pos = 0;
  for (bool more = call.getFirstNameValuePair(name, value, pos); more;
       more = call.getNextNameValuePair(name, value, pos)) {
    if (!_syncdb->SetHookDictEntry(name, value)) return false;
  }
  if (!Is(call, Hook::kUploadEndProgress)) return true;
  if (!_syncdb->SetHookDictProgressFromCurrentTime("end progress")) return false;
  for (size_t i = 0; i < _upldPubs.size(); ++i) {
    const std::string raw = Indexed("start progress as bigint", i);
    const std::string stamp = Indexed("start progress as timestamp", i);
    if (!_syncdb->SetHookDictProgress(_syncMain->GetStartOffset(_upldPubs[i].pubId), raw.c_str(),
                                      stamp.c_str())) {
      return false;
    }
    // Named in the call, so that the hook's values can be read back.
    call.setInputDictEntry(raw, "");
    call.setInputDictEntry(stamp, "");
  }
  return true;
}

bool HookObject::readDictionary(HookCall& call) {
  if (!_syncdb->OpenHookDictEntries()) return false;
  std::string name, value;
  while (_syncdb->GetNextHookDictEntry(&name, &value)) call.setResultDictEntry(name, value);
  const bool failed = _syncdb->GetSQLca()->sqlcode < 0;
  if (!_syncdb->CloseHookDictEntries() || failed) return false;
  call.doneResults(
      [this](std::string_view entry, std::string_view text) { return shownValue(entry, text); });
  return true;
}

bool HookObject::dropDictionary(bool own_connection) {
  return own_connection ? _syncdb->ClearHookDict() : execute(kDropHookDict);
}

bool HookObject::execute(const std::string& statement) {
  // A warning, such as a procedure's last statement finding no row, is no failure.
  return !_syncdb->GetConnection().Execute(statement).failed() || _syncdb->ReportSqlError();
}

}  // namespace admintool::sync
