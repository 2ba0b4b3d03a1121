// The engine as the conversation with the server sees it: the connection, the upload it sends and
// the records it keeps of the answers.
#include "locale/charset/info/charset_info.h"
#include "locale/charset/ut_locale.h"
#include "locale/messages/lang_string.h"
#include "messages/sync.h"
#include "sync/client/engine/dbsync_main.h"
#include "sync/local/database/sync_db.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {

// ---- The connection ----

// A connection kept from before is checked again: same type and address, still alive.
bool DbsyncMain::ConnectServer() {
  // The command in _passCmd takes precedence; without one, the run's own command supplies the
  // retry and compression options.
  const DbsyncSyncCmd& cmd = _passCmd != nullptr ? *_passCmd : _runCmd;
  ConnectRequest request;
  // Type and address are pointers into the settings' strings, which must stay unchanged until
  // tvConnect returns.
  request.type = _settings.connect_type.c_str();
  request.address = _settings.connect_addr.c_str();
  request.retry_remote_ahead = cmd.retry_remote_ahead;
  request.retry_remote_behind = cmd.retry_remote_behind;
  request.no_stream_compress = cmd.no_stream_compress;
  // True only while a rescan is in progress. A rescan that is merely required, as RequireLogRescan
  // records it, does not set this.
  request.log_rescan = _builder.LogScanState() == LRESCAN_IN_PROGRESS;
  return _connection.tvConnect(request);
}

// The options of this synchronization with the passwords it settled on: those of the options, else
// those of the extended options.
const DbsyncSyncCmd* DbsyncMain::ConversationCmd() {
  // The result is a copy kept in a member, so the passwords can be replaced without touching
  // _passCmd or _runCmd. The next call overwrites it, and its password pointers lead into
  // _settings, so it must not be used after those strings change.
  _conversationCmd = _passCmd != nullptr ? *_passCmd : _runCmd;
  _conversationCmd.tvpassword = _settings.tv_pwd ? _settings.tv_pwd->c_str() : nullptr;
  _conversationCmd.new_tvpassword = _settings.new_tv_pwd ? _settings.new_tv_pwd->c_str() : nullptr;
  // A new password implies a change even if the command did not ask for one; a request already in
  // the command is kept when there is no new password.
  _conversationCmd.changing_pwd =
      _conversationCmd.changing_pwd || _conversationCmd.new_tvpassword != nullptr;
  return &_conversationCmd;
}

// The worker's last words to a server that is still connected.
void DbsyncMain::SayGoodbye() {
  LivenessSyncStream* stream = _connection.GetStream();
  // Without a stream there is nobody to say goodbye to, and only the disconnect below runs.
  if (stream != nullptr) {
    stream->EndLivenessReads();
    if (!stream->IsReadOnly()) {
      // The queue is local and has one place, for the goodbye itself; it is gone when this block
      // ends, so no answer is waited for here. The flush is skipped if the goodbye could not be
      // sent, but the disconnect follows in either case.
      ResponseQueue unanswered(1);
      ProtocolSender send(stream, &_conversationSide, &unanswered);
      if (send.sendGoodbye(nullptr)) stream->Flush(true);
    }
  }
  _connection.tvDisconnect();
}

// ---- ProtocolOwner and ConnectionOwner: the engine's own ----

const VerbosityInfo& EngineConversation::GetVerbosity() const { return m_._verbosity; }
void EngineConversation::LogIOError() { m_.LogIOError(); }
void EngineConversation::SetOutputFailed() { m_._builder.SetOutputFailed(); }
uint16_t EngineConversation::GetLivenessTimeout() { return m_._connection.GetLivenessTimeout(); }
int EngineConversation::GetRawOutputFile() const { return m_._settings.output_handle.get(); }
bool EngineConversation::ContinueRunning() { return m_.ContinueRunning(); }
bool EngineConversation::HidePasswords() const { return m_.HidePasswords(); }
void EngineConversation::ReportStreamError(bool as_warning) { m_.ReportStreamError(as_warning); }
void EngineConversation::ReportStatus(int status) { m_.ReportStatus(status); }
bool EngineConversation::HookExists(const char* name) { return m_.HookExists(name); }

std::optional<std::string> EngineConversation::GetCertificate(std::string_view name) {
  // Before the local database is connected there is nowhere to look, which counts as no
  // certificate. The copy into a string adds the terminating null that a string_view need not
  // have.
  if (m_._syncdb == nullptr) return std::nullopt;
  return m_._syncdb->GetCertificate(std::string(name).c_str());
}

std::string EngineConversation::GetRemoteId() {
  const char* id = m_._syncInfo != nullptr ? m_._syncInfo->GetRemoteId() : nullptr;
  // A std::string must not be built from a null pointer, so a missing definition or id becomes the
  // empty string.
  return id != nullptr ? id : "";
}

HookRun EngineConversation::CallHook(const char* name, std::vector<HookEntry>& entries) {
  const std::optional<Hook> hook = HookNamed(name);
  // An unknown name and a hook that is not defined both give kNotRun, so the caller can tell them
  // from a hook that failed.
  if (!hook || !m_.HookExists(name)) return HookRun::kNotRun;
  std::vector<HookParm> parms;
  parms.reserve(entries.size());
  // The parameters point at the names inside `entries`, which therefore must not be resized or
  // renamed before the call is over.
  for (const HookEntry& entry : entries) parms.push_back({entry.name.c_str(), entry.value});
  std::unique_ptr<HookCall> ran;
  if (!m_._hookObj->CallHook(*hook, parms, &ran)) return HookRun::kFailed;
  if (ran == nullptr) return HookRun::kNotRun;
  // Results are written back by name into the caller's entries. An entry for which the hook left
  // no result keeps the value it came with.
  for (HookEntry& entry : entries) {
    if (const char* value = ran->getResultDictEntry(entry.name)) entry.value = value;
  }
  return HookRun::kRan;
}

// ---- The run ----

bool EngineConversation::StopRequested() { return !m_.CheckShutdown(); }

void EngineConversation::ReportStatusValue(int status, uint32_t value) {
  if (m_._update_parm == nullptr || m_._update_parm->status_rtn == nullptr) return;
  // The routine gets the address of this function's parameter, so it must copy the value if it
  // needs it after returning.
  m_._update_parm->status_rtn(static_cast<uint32_t>(status), &value, sizeof(value));
}

void EngineConversation::ShowWaitingForDownload() { m_.setUIWaitingForDownload(); }

void EngineConversation::SetDialogMessage(uint32_t strid) {
  m_.UpdateGui(UPDATE_GUI_SET_MESSAGE, 0, 0, OSLangString.GetString(strid).c_str());
}

const DbsyncStartupCmd& EngineConversation::StartupCmd() const { return *m_._cmd; }
ServerConnection& EngineConversation::Connection() { return m_._connection; }
bool EngineConversation::Connect() { return m_.ConnectServer(); }

// ---- Definitions and what the hello and the login carry ----

uint64_t EngineConversation::GetProtocolBits(const char* user) {
  return m_._syncInfo->GetProtocolBits(user);
}

void EngineConversation::SetProtocolBits(const char* user, uint64_t bits) {
  m_._syncInfo->SetProtocolBits(user, bits);
}

std::string EngineConversation::Charset() {
  const CharsetInfo* charset = m_._syncInfo->GetDBCharsetInfo();
  // UTF-8 stands in twice: when the database's character set is unknown, and when it is known but
  // has neither of the two labels. The IANA label is preferred over the other.
  if (charset == nullptr) return "UTF-8";
  const char* label =
      charset->iana_label() != nullptr ? charset->iana_label() : charset->orv_label();
  return label != nullptr ? label : "UTF-8";
}

std::string EngineConversation::ScriptVersion() { return m_._settings.script_version.value_or(""); }

bool EngineConversation::ScriptVerSetByUser() { return m_._settings.script_ver_set_by_user; }
void EngineConversation::SetScriptVerFromDB() { m_._records.setScriptVerFromDB(); }

void EngineConversation::DropScriptVersion() {
  // A version the user set survives. Any other is cleared, after which ScriptVersion gives the
  // empty string.
  if (!m_._settings.script_ver_set_by_user) m_._settings.script_version.reset();
}

std::vector<std::string> EngineConversation::AuthParms() {
  std::vector<std::string> parms;
  // The list's order is kept, and an empty list gives an empty vector.
  for (const a_name* name = m_._settings.auth_parms.get(); name != nullptr; name = name->next) {
    parms.emplace_back(name->name);
  }
  return parms;
}

uint16_t EngineConversation::TimestampPrecision() {
  return m_._syncInfo->GetCalculatedTimestampPrecision();
}

ErrorLogSource EngineConversation::ErrorLog() {
  ErrorLogSource source;
  source.path = m_._cmd->log_file_name;
  source.start_size = m_._init_log_file_size;
  source.send_limit = m_._settings.error_log_send_limit;
  // The log is written in the operating system's character set; the server reads it in that one.
  if (const CharsetInfo* os_charset = Locale.OSCharset()) {
    source.charset_id = static_cast<uint32_t>(os_charset->product_cid());
  }
  return source;
}

// ---- The upload ----

ConversationUpload EngineConversation::CurrentUpload() {
  ConversationUpload upload;
  // With no current upload the caller gets a default ConversationUpload, and the two member lists
  // keep their earlier contents.
  UploadData* data = m_._selection.CurrentUpload();
  if (data == nullptr) return upload;
  subscriptions_.clear();
  for (uint32_t i = 0; i < data->GetPubInfoCnt(); ++i) {
    SyssyncRow* row = data->GetUploadPub(i)->subscription;
    // A publication without a subscription is stored as null and not left out, so that position i
    // here is still publication i of the upload. With three publications of which the second has
    // none, the list is row, null, row.
    subscriptions_.push_back(row);
    // The null test on download_only_pub keeps the first download-only publication; later ones do
    // not replace it.
    if (row != nullptr && row->_syncType == ST_DNLD_ONLY && upload.download_only_pub == nullptr) {
      upload.download_only_pub = row->_pubName;
    }
  }
  // Like subscriptions_, this list is kept in a member and refilled by each call that finds an
  // upload, so a view into it from an earlier call does not stay valid.
  check_.assign(m_._selection.CheckSubs().begin(), m_._selection.CheckSubs().end());
  upload.user = data->GetTVUser();
  upload.subscriptions = subscriptions_;
  upload.check = check_;
  upload.has_log_scan_pub = data->hasLogScanPub;
  upload.has_scripted_pub = data->hasScriptedUpldPub;
  upload.partial = data->upldType == UPT_PARTIAL;
  upload.progress.first_synchronization = m_._selection.firstSync();
  return upload;
}

// The table order of the upload, checked against the TableOrder option when one is given.
TableSortBase* EngineConversation::BuildTableSorter() {
  // Built once and then shared by WriteUploadRows and PrepareContinueDownload, so both work with
  // the same order until the engine drops the sorter.
  if (m_._tableSorter != nullptr) return m_._tableSorter.get();
  UploadData* data = m_._selection.CurrentUpload();
  if (data == nullptr) return nullptr;
  const uint32_t subscriptions = data->GetPubInfoCnt();
  const uint32_t tables = m_._syncInfo->GetArticleCnt();
  std::unique_ptr<TableSortBase> sorter;
  if (!m_._settings.table_order.empty()) {
    sorter = std::make_unique<TableSortVerifier>(m_._settings.table_order.c_str(), subscriptions,
                                                 tables, m_._settings.table_order_checking);
  } else {
    sorter = std::make_unique<TableSorter>(subscriptions, tables);
  }
  // Each subscription's tables are sorted as they are added. A foreign-key cycle has been
  // reported then and the order found stands: sorting once more would only meet the cycle's marks.
  for (uint32_t i = 0; i < subscriptions; ++i) {
    // The index i ties the tables to their subscription, in the same numbering as the upload's
    // publications.
    if (!m_._syncInfo->FillTableSorter(sorter.get(), data->GetUploadPub(i)->subscription, i)) {
      return nullptr;
    }
  }
  // Stored only once every subscription has been added. After a failure the partly filled sorter
  // is freed and the next call starts again.
  m_._tableSorter = std::move(sorter);
  return m_._tableSorter.get();
}

bool EngineConversation::WriteUploadRows(ProtocolSender& sender, bool log_scanned,
                                         UploadCounts* counts) {
  // The rows go out in the table order, which must be there before the first is written.
  if (BuildTableSorter() == nullptr || !sender.startRPTableData()) return false;
  // The sender is set just for the dump and taken away right after it, whatever the result,
  // because it belongs to the caller and may not outlive this call.
  m_._uploadSide.SetTableDataSender(&sender);
  uint32_t inserts = 0, updates = 0, deletes = 0;
  const int written = log_scanned
                          ? m_._builder.dumpLogScannedOperations(inserts, updates, deletes)
                          : m_._builder.dumpScriptGeneratedOperations(inserts, updates, deletes);
  m_._uploadSide.SetTableDataSender(nullptr);
  // The counts are added to the caller's, not assigned: 5 inserts already there and 3 more give 8.
  // This happens before the result is tested, so a failed dump can change them too.
  if (counts != nullptr) {
    counts->inserts += inserts;
    counts->updates += updates;
    counts->deletes += deletes;
  }
  // The table data is closed only after a dump that gave 1; any other result ends the call with
  // the data still open.
  if (written != 1 || !sender.doneRPTableData(nullptr)) return false;
  // Comes last, so that operations leave the other uploads only when their rows were written and
  // the table data was closed. Scripted rows are not dropped this way.
  if (log_scanned) m_._builder.dropSentFromOtherUploads();
  return true;
}

bool EngineConversation::RunScriptedUploadForDownload() {
  // Unlike WriteUploadRows, this sets no table data sender and neither opens nor closes table
  // data. The counts are needed for the call and then discarded.
  uint32_t inserts = 0, updates = 0, deletes = 0;
  return m_._builder.dumpScriptGeneratedOperations(inserts, updates, deletes) == 1;
}

uint64_t EngineConversation::MaxLogOffset() {
  const UploadData* data = m_._selection.CurrentUpload();
  // kNoRedoPos is turned into 0, the same answer as for no upload, so the marker never reaches the
  // caller as if it were an offset.
  return data != nullptr && data->max_log_offset != kNoRedoPos ? data->max_log_offset : 0;
}

bool EngineConversation::IncrementalUploading() { return m_._builder.IncrementalUploading(); }

void EngineConversation::RecordUploadBegan() {
  // The upload-end hook runs only for an upload whose begin hook went through.
  if (m_._hookObj != nullptr) m_._hookObj->EnableHooks(hook_bit::kUploadEnd);
  m_.UpdateGui(UPDATE_GUI_SET_MESSAGE, 0, 0,
               OSLangString.GetString(msg::kSyncProgressUploading).c_str());
}

// ---- Records kept of the answers ----

bool EngineConversation::RecordLogSent(SyssyncRow* sub, uint64_t offset) {
  return m_._syncInfo->UpdateLogSent(sub, offset);
}

bool EngineConversation::RecordProgress(SyssyncRow* sub, uint64_t offset) {
  return m_._syncInfo->UpdateProgress(sub, offset);
}

int EngineConversation::UpdateProgress() { return m_._records.dbsync_update_progress(); }

int EngineConversation::UpdateLogSent(bool use_old_log_sent) {
  return m_._records.dbsync_update_log_sent(use_old_log_sent);
}

bool EngineConversation::StoreGenNumAndLUT(bool commit, bool setLUT) {
  return m_._records.storeGenNumAndLUT(commit, setLUT);
}

void EngineConversation::SetUploadResult(const UploadResult& result) {
  uploadResult_ = result;
  DnldFileInfo& file = m_._download._dnld_file;
  file._gen_num = result.generations;
  // The count must match the list: three generations give a _pub_cnt of 3. SetDownloadFileInfo
  // keeps the same rule.
  file._pub_cnt = static_cast<uint32_t>(result.generations.size());
  file.last_upld_time = result.last_upload;
  // Recording a result also marks the engine's work as committed, which SetDownloadFileInfo does
  // not do.
  m_._committed = true;
}

void EngineConversation::SetDownloadFileInfo(const DownloadFileInfo& info) {
  // Writes the same generations and last upload time as SetUploadResult, so whichever of the two
  // runs later decides them. The next download time is separate and is left alone here.
  DnldFileInfo& file = m_._download._dnld_file;
  file.last_dnld_time = info.last_download;
  file.last_upld_time = info.last_upload;
  file._gen_num.assign(info.generations.begin(), info.generations.end());
  file._pub_cnt = static_cast<uint32_t>(info.generations.size());
}

void EngineConversation::SetNextLastDownloadTime(const a_timestamp& time) {
  m_._download._dnld_file.next_last_dnld_time = time;
}

// Overwrites the scan state whatever it was, including a rescan in progress.
void EngineConversation::RequireLogRescan() { m_._builder.SetLogScanState(LRESCAN_REQUIRED); }

bool EngineConversation::LogRescanRequired() {
  return m_._builder.LogScanState() == LRESCAN_REQUIRED;
}

// ---- The download ----

bool EngineConversation::DownloadOnly() { return m_._settings.download_only; }
bool EngineConversation::UploadOnly() { return m_._settings.upload_only; }
bool EngineConversation::CreatingDownloadFile() { return !m_._settings.create_dnld_file.empty(); }
bool EngineConversation::ApplyingDownloadFile() { return !m_._settings.read_dnld_file.empty(); }
bool EngineConversation::ContinuingDownload() { return m_._download._continue_download; }
bool EngineConversation::DownloadLeftToContinue() { return m_._download._download_to_continue; }
bool EngineConversation::SendDownloadAck() { return m_._settings.send_download_ack; }
// Needs the local database connection: _syncdb is used without a null test here and in the two
// filtering calls below.
int32_t EngineConversation::DownloadSqlCode() { return m_._syncdb->GetLastSqlcode(); }

int EngineConversation::ApplyDownload(TVResponseReader& reader, const DownloadHeader* /*header*/,
                                      DownloadReadAhead& read_ahead) {
  return m_.ApplyDownload(reader, read_ahead);
}

int EngineConversation::ApplyFileBasedDownload() { return m_.ApplyFileBasedDownload(); }

// Pairs with PopDownloadFiltering, so a push that succeeded needs its pop on every way out, errors
// included.
bool EngineConversation::PushDownloadFiltering() { return m_._syncdb->PushSetFiltering(true); }
void EngineConversation::PopDownloadFiltering() { m_._syncdb->PopFiltering(); }

bool EngineConversation::PrepareContinueDownload(std::vector<uint8_t>* reconnect_id,
                                                 ResponseQueue& pending) {
  // The pointer is only tested; the call matters because it leaves the sorter in the engine before
  // the file order is made.
  TableSortBase* order = BuildTableSorter();
  if (order == nullptr) return false;
  if (!m_.MakeFileOrder()) return false;
  // MakeFileOrder has to come first, since _fileOrder is dereferenced here. The reconnect id and
  // the waiting responses are taken from the download state only after this step gave 1.
  if (DownloadFiles(m_._downloadSide).prepareContinueDownload(*m_._fileOrder) != 1) return false;
  *reconnect_id = m_._download._reconnect_id;
  // The responses are queued in the order in which they were kept, with their chunk and byte
  // positions, so that reading can go on where it stopped.
  for (const PendingResponse& entry : m_._download._reconnectResp) {
    ResponseQueueItem item;
    item._cmdHdl = entry.handle;
    item._cmdId = static_cast<TVProtocolCmdId>(entry.command);
    item._alwaysCall = entry.always_call;
    // Handlers are kept as a code and turned back into a function here. A code without a match
    // leaves the item's default handler.
    if (const auto handler = SyncConversation::HandlerFor(entry.handler)) {
      item._handler = *handler;
    }
    item._nextChunkNeeded = entry.next_chunk;
    item._bytesReceived = entry.bytes_received;
    // On this failure the reconnect id and the responses added so far stay with the caller, who
    // must not go on with them.
    if (pending.AddResponse(item) == nullptr) return false;
  }
  return true;
}

void EngineConversation::DropRestartableDownload() {
  DownloadFiles(m_._downloadSide).removeRestartableDnldState();
}

}  // namespace admintool::sync
