// The engine as the download application and the download files see it, and the download's part
// of a pass: applying the server's download or a download file, and what is left of it at the end.
#include <unistd.h>

#include "messages/sync.h"
#include "sync/client/engine/dbsync_main.h"
#include "sync/download/download_application.h"
#include "sync/download/download_files.h"
#include "sync/local/database/sync_db.h"
#include "sync/protocol/wire/response_reader.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {
namespace {

constexpr int kOutOfMemory = 4;
constexpr an_sql_code kSqlNoMemory = -86;

}  // namespace

// ---- The download of a pass ----

SyncDownloadInfo DbsyncMain::DownloadInfo() {
  SyncDownloadInfo info;
  info.thisptr = &_downloadSide;
  const DbsyncSyncCmd& cmd = _passCmd != nullptr ? *_passCmd : _runCmd;
  info.dnld_gen_num = cmd.dnld_gen_num;
  if (cmd.dnld_file_extra != nullptr) info.dnld_file_extra = cmd.dnld_file_extra;
  info.insert_width = cmd.dl_insert_width;
  return info;
}

// Applies the download that `reader` delivers: the frame's result, 0 or kDownloadCommitted on
// success. The stream stays until the end of the synchronization, which counts what it received.
int DbsyncMain::ApplyDownload(TVResponseReader& reader, DownloadReadAhead& read_ahead) {
  if (_vcache != nullptr) UploadSelection::setCacheForDnld(*_vcache);
  CloseDownloadStream();
  const uint32_t fail_len = _passCmd != nullptr ? _passCmd->dnld_fail_len : 0;
  // A download cut short is kept with the id under which the server can go on with it.
  _download._reconnect_id = _conversation.ReconnectId();
  DownloadApplication application(_downloadSide);
  _downloadSource = std::make_unique<ResponseSource>(reader);
  _downloadStream = application.allocSyncStrm(_downloadSource.get(), fail_len);
  _download._rpSyncStream = _downloadStream.get();
  _downloadSide.SetReader(&reader);
  const int init = _downloadStream->Init();
  int result = 1;
  if (init == 0 || _downloadStream->incomplete_stream()) {
    // A download read ahead whole is followed by the answer to its FLUSH, which is taken now.
    const bool whole =
        _downloadStream->StreamPrereadsEntireDownload() && !_downloadStream->incomplete_stream();
    if (!whole || read_ahead.AcceptFlushAfterDownload()) {
      SyncDownloadInfo info = DownloadInfo();
      result = DownloadApplication::RunInExitFrame(info);
    }
  }
  _downloadSide.SetReader(nullptr);
  if (result == kOutOfMemory && _syncdb->GetLastSqlcode() == 0)
    _syncdb->SetLastSqlcode(kSqlNoMemory);
  return result;
}

// Applies the download file of this synchronization without a server: 0 when it was applied.
int DbsyncMain::ApplyFileBasedDownload() {
  UploadData* upload = _selection.CurrentUpload();
  if (upload == nullptr) return 1;
  DownloadFiles files(_downloadSide);
  if (_download._dnld_fhdl < 0 &&
      files.SyncReadDnldFilePubs(_settings.read_dnld_file.c_str()) != 0) {
    return 1;
  }
  if (!MakeFileOrder()) return 1;
  _downloadSide.SetFileOrder(_fileOrder.get());
  const SyncDownloadInfo info = DownloadInfo();
  const int applied = files.applyFileBasedDownload(*_fileOrder, info);
  _downloadSide.SetFileOrder(nullptr);
  return applied == 1 ? 0 : 1;
}

bool DbsyncMain::MakeFileOrder() {
  UploadData* upload = _selection.CurrentUpload();
  const uint32_t subscriptions = upload != nullptr ? upload->GetPubInfoCnt() : 0;
  _fileOrder = std::make_unique<TableSortDummy>(subscriptions, _syncInfo->GetArticleCnt());
  for (uint32_t i = 0; i < subscriptions; ++i) {
    if (!_syncInfo->FillTableSorter(_fileOrder.get(), upload->GetUploadPub(i)->subscription, i)) {
      return false;
    }
  }
  return true;
}

void DbsyncMain::ResetDownloadFileInfo() {
  _download._dnld_file_created = false;
  DnldFileInfo& file = _download._dnld_file;
  file = DnldFileInfo{};
  file.file_ver = static_cast<uint32_t>(-1);
  const UploadData* upload = _selection.CurrentUpload();
  const uint32_t count = upload != nullptr ? upload->GetPubInfoCnt() : 0;
  file._pub_cnt = count;
  file._gen_num.assign(count, 0);
}

void DbsyncMain::CloseDownloadStream() {
  _download._rpSyncStream = nullptr;
  _downloadStream.reset();
  _downloadSource.reset();
}

// The bytes of a download that a later synchronization can go on from; 0 when there is none.
uint64_t DbsyncMain::RestartableDownloadSize() {
  if (!_download._download_to_continue) return 0;
  if (_downloadStream != nullptr) return _downloadStream->GetStreamLen();
  return _download._restart_download_size;
}

// A download file that a failed synchronization wrote goes. A file at that path that this
// synchronization never opened (it failed before any download came) is an earlier run's, and stays.
void DbsyncMain::RemoveFailedDownloadFile() {
  if (!_download._dnld_file_created) return;
  _download._dnld_file_created = false;
  (void)::unlink(_download._create_dnld_file.c_str());
}

// ---- DownloadOwner ----

VFileManager& EngineDownload::TempFileManager() { return m_.TempFileManager(); }
void EngineDownload::LogIOError() { m_.LogIOError(); }
bool EngineDownload::Cancelled() { return m_.Cancelled(); }
DownloadState& EngineDownload::Download() { return m_._download; }
SyncInfo& EngineDownload::Definitions() { return *m_._syncInfo; }

TableSortBase& EngineDownload::TableOrder() {
  if (fileOrder_ != nullptr) return *fileOrder_;
  TableSortBase* order = m_._conversationSide.BuildTableSorter();
  if (order == nullptr) suicide(1);  // reported
  return *order;
}

VerbosityInfo& EngineDownload::Verbosity() { return m_._verbosity; }
DownloadProgress* EngineDownload::Progress() { return &m_; }

void EngineDownload::ReportStatus(uint32_t status, ByteView data) {
  if (m_._update_parm == nullptr || m_._update_parm->status_rtn == nullptr) return;
  m_._update_parm->status_rtn(status, const_cast<uint8_t*>(data.data()),
                              static_cast<uint32_t>(data.size()));
}

bool EngineDownload::CallHook(Hook hook, std::span<const HookParm> entries) {
  return m_._hookObj->CallHook(hook, entries);
}

PendingUploadKeys* EngineDownload::UploadMerger() {
  const UploadData* upload = m_._selection.CurrentUpload();
  return upload != nullptr && StoresOf(*upload) != nullptr ? this : nullptr;
}

bool EngineDownload::RowExists(const DnLdPKInfo& key, ByteView row) {
  UploadStores* stores = StoresOf(*m_._selection.CurrentUpload());
  return stores != nullptr &&
         stores->merge_obj().RowExists(ByteView(key.prefix, key.prefixLen),
                                       static_cast<rp_bit_index>(key.pkBitCnt),
                                       static_cast<rp_length>(key.bitByteCnt), row);
}

const char* EngineDownload::RemoteUser() {
  const UploadData* upload = m_._selection.CurrentUpload();
  return upload != nullptr ? upload->GetTVUser() : nullptr;
}

std::span<SyssyncRow* const> EngineDownload::UploadSubscriptions() {
  subscriptions_.clear();
  if (const UploadData* upload = m_._selection.CurrentUpload()) {
    for (uint32_t i = 0; i < upload->GetPubInfoCnt(); ++i) {
      subscriptions_.push_back(upload->GetUploadPub(i)->subscription);
    }
  }
  return subscriptions_;
}

const char* EngineDownload::ScriptVersion() {
  return m_._settings.script_version ? m_._settings.script_version->c_str() : nullptr;
}

bool EngineDownload::StoreGenNumAndLUT(bool setLUT) {
  return m_._records.storeGenNumAndLUT(false, setLUT);
}

bool EngineDownload::SetLastDownloadTime(const SQLDATETIME& time) {
  return m_._records.setLastDownloadTime(time);
}

bool EngineDownload::IsUploadEmpty() {
  const UploadData* upload = m_._selection.CurrentUpload();
  UploadStores* stores = upload != nullptr ? StoresOf(*upload) : nullptr;
  return stores == nullptr || stores->merge_obj().IsUploadEmpty();
}

bool EngineDownload::CheckLastUploadTime(const a_timestamp& fileLastUpload) {
  SQLDATETIME time{};
  DbsyncMain::timeStampToSQLDateTime(fileLastUpload, time);
  return m_._selection.checkLastUploadTime(time);
}

bool EngineDownload::ValidateDownloadFile(const DnldFileInfo& file, bool* apply,
                                          bool* checkGenNum) {
  DownloadFileFacts facts;
  DbsyncMain::timeStampToSQLDateTime(file.last_dnld_time, facts.lastDownloadTime);
  DbsyncMain::timeStampToSQLDateTime(file.next_last_dnld_time, facts.nextLastDownloadTime);
  DbsyncMain::timeStampToSQLDateTime(file.last_upld_time, facts.lastUploadTime);
  facts.userData = file.user_extra;
  facts.settingGenerationNumber = file.set_gen_num;
  facts.generationNumbers = file._gen_num;
  return m_._hookObj->CallValidateDnLdHook(facts, apply, checkGenNum);
}

std::vector<PendingResponse> EngineDownload::PendingResponses() {
  std::vector<PendingResponse> pending;
  if (reader_ == nullptr) return pending;
  for (const ResponseQueueItem& item : m_._conversation.PendingResponses(*reader_)) {
    PendingResponse entry;
    entry.handle = item._cmdHdl;
    entry.command = static_cast<uint16_t>(item._cmdId);
    entry.always_call = item._alwaysCall;
    entry.handler = static_cast<uint8_t>(SyncConversation::HandlerCode(item._handler));
    entry.next_chunk = item._nextChunkNeeded;
    entry.bytes_received = item._bytesReceived;
    pending.push_back(entry);
  }
  return pending;
}

uint32_t EngineDownload::RestartChunkIndex() {
  return reader_ != nullptr ? reader_->GetRestartChunkIndex() : 0;
}

uint16_t EngineDownload::RestartByteCount() {
  return reader_ != nullptr ? reader_->GetRestartBytesRead() : 0;
}

// A download file of an upload with scripted publications is applied after the scripts ran, so
// that their rows are known to the conflict check.
bool EngineDownload::PrepareFileApplication() {
  const UploadData* upload = m_._selection.CurrentUpload();
  if (upload == nullptr || !upload->hasScriptedUpldPub) return true;
  return m_._conversationSide.RunScriptedUploadForDownload();
}

}  // namespace admintool::sync
