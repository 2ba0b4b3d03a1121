#include "sync/report/sync_output.h"

#include <mutex>
#include <string>

#include "locale/messages/format.h"
#include "locale/messages/lang_string.h"
#include "messages/sync.h"

namespace admintool::sync {

namespace {

// The hub of the process. It is replaced only by the entry, before the worker starts and after it
// has ended, so the pointer itself needs no lock.
SyncOutput* g_output = nullptr;

constexpr size_t kMaxFormatLength = 255;
constexpr uint32_t kLogScanNumber = 1412;
constexpr uint32_t kTempStoreNumber = 1432;
constexpr uint32_t kHookTextNumber = 1431;

}  // namespace

void ListenerItem::HandleError(const char*, uint32_t, uint32_t) {}
void ListenerItem::HandleWarning(const char*, uint32_t, uint32_t) {}
void ListenerItem::HandleMsg(const char*, uint32_t, uint32_t) {}
void ListenerItem::HandleLog(const char*, uint32_t, uint32_t) {}
void ListenerItem::SetTitle(const char*) {}
void ListenerItem::SetProgressMsg(const char*) {}
void ListenerItem::SetProgress(uint32_t, uint32_t) {}
void ListenerItem::SyncStart() {}
void ListenerItem::SyncEnd(int) {}
void ListenerItem::TVConnect(const char*, const char*) {}
void ListenerItem::UploadCommitted() {}
void ListenerItem::DownloadCommitted(uint32_t, uint32_t) {}
void ListenerItem::DownloadStart() {}
void ListenerItem::UploadStart() {}
void ListenerItem::UploadSent(uint32_t, uint32_t, uint32_t) {}

SyncOutput* SyncOutput::AllocOutputObj(MSG_CALLBACK errorRtn, MSG_CALLBACK warningRtn,
                                       MSG_CALLBACK logRtn, MSG_CALLBACK msgRtn,
                                       SET_WINDOW_TITLE_CALLBACK titleRtn, MSG_CALLBACK progMsgRtn,
                                       SET_PROGRESS_CALLBACK progressRtn, bool showMsgID) {
  FreeOutputObj();
  auto* output = new SyncOutput;
  output->_defErrRtn = errorRtn;
  output->_defWarnRtn = warningRtn;
  output->_defLogRtn = logRtn;
  output->_defMsgRtn = msgRtn;
  output->_defSetTitleRtn = titleRtn;
  output->_defSetProgressMsgRtn = progMsgRtn;
  output->_defSetProgressRtn = progressRtn;
  output->_showMsgID = showMsgID;
  g_output = output;
  return output;
}

void SyncOutput::FreeOutputObj() {
  delete g_output;
  g_output = nullptr;
}

SyncOutput* SyncOutput::GetOutputObj() { return g_output; }

void SyncOutput::VOutputMsgByID(DbsyncMsgType type, uint32_t errid, uint32_t flags, uint32_t strId,
                                MessageArgs args) {
  std::string format = OSLangString.GetString(strId);
  if (format.size() > kMaxFormatLength) format.resize(kMaxFormatLength);
  VOutputMsg(type, errid, flags, format.c_str(), args);
}

void SyncOutput::VOutputMsg(DbsyncMsgType type, uint32_t errid, uint32_t flags, const char* fmt,
                            MessageArgs args) {
  if (g_output == nullptr) return;
  std::string text = VFormatText(fmt ? fmt : "", args);
  OutputText(type, errid, flags, text.c_str());
}

void SyncOutput::OutputText(DbsyncMsgType type, uint32_t errid, uint32_t flags, const char* text) {
  if (g_output != nullptr) g_output->Dispatch(type, errid, flags, text);
}

void SyncOutput::Dispatch(DbsyncMsgType type, uint32_t errid, uint32_t flags, const char* text) {
  std::lock_guard lock(_msgCritSect);
  std::string shown;
  if (_showMsgID) {
    shown = "(" + std::to_string(errid) + ") ";
    shown += text;
    text = shown.c_str();
  }
  bool ListenerItem::*flag = nullptr;
  void (ListenerItem::*handle)(const char*, uint32_t, uint32_t) = nullptr;
  MSG_CALLBACK callback = nullptr;
  switch (type) {
    case DMT_ERROR:
      flag = &ListenerItem::callHandleError;
      handle = &ListenerItem::HandleError;
      callback = _defErrRtn;
      break;
    case DMT_WARNING:
      flag = &ListenerItem::callHandleWarning;
      handle = &ListenerItem::HandleWarning;
      callback = _defWarnRtn;
      break;
    case DMT_MSG:
      flag = &ListenerItem::callHandleMsg;
      handle = &ListenerItem::HandleMsg;
      callback = _defMsgRtn;
      break;
    case DMT_LOG:
      flag = &ListenerItem::callHandleLog;
      handle = &ListenerItem::HandleLog;
      callback = _defLogRtn;
      break;
    default:
      return;
  }
  for (ListenerItem* item = _listeners; item != nullptr; item = item->_nextListener) {
    if (item->*flag) (item->*handle)(text, errid, flags);
  }
  if (callback != nullptr) callback(text);
}

template <typename Call>
void SyncOutput::ToListeners(bool ListenerItem::*flag, Call&& call) {
  if (g_output == nullptr) return;
  std::lock_guard lock(g_output->_msgCritSect);
  for (ListenerItem* item = g_output->_listeners; item != nullptr; item = item->_nextListener) {
    if (item->*flag) call(*item);
  }
}

short SyncOutput::SetTitle(const char* text) {
  if (g_output == nullptr) return 1;
  std::lock_guard lock(g_output->_msgCritSect);
  ToListeners(&ListenerItem::callSetTitle, [&](ListenerItem& item) { item.SetTitle(text); });
  if (g_output->_defSetTitleRtn != nullptr) g_output->_defSetTitleRtn(text);
  return 1;
}

short SyncOutput::SetProgressMsg(const char* text) {
  if (g_output == nullptr) return 1;
  std::lock_guard lock(g_output->_msgCritSect);
  ToListeners(&ListenerItem::callSetProgressMsg,
              [&](ListenerItem& item) { item.SetProgressMsg(text); });
  if (g_output->_defSetProgressMsgRtn != nullptr) g_output->_defSetProgressMsgRtn(text);
  return 1;
}

short SyncOutput::SetProgress(uint32_t index, uint32_t max) {
  if (g_output == nullptr) return 1;
  std::lock_guard lock(g_output->_msgCritSect);
  ToListeners(&ListenerItem::callSetProgress,
              [&](ListenerItem& item) { item.SetProgress(index, max); });
  if (g_output->_defSetProgressRtn != nullptr) g_output->_defSetProgressRtn(index, max);
  return 1;
}

void SyncOutput::StartOfSync() {
  ToListeners(&ListenerItem::callStartEndEvent, [](ListenerItem& item) { item.SyncStart(); });
}

void SyncOutput::EndOfSync(int exit_code) {
  ToListeners(&ListenerItem::callStartEndEvent,
              [&](ListenerItem& item) { item.SyncEnd(exit_code); });
}

void SyncOutput::TVConnect(const char* address, const char* type) {
  ToListeners(&ListenerItem::callStatusEvents,
              [&](ListenerItem& item) { item.TVConnect(address, type); });
}

void SyncOutput::UploadStart() {
  ToListeners(&ListenerItem::callStatusEvents, [](ListenerItem& item) { item.UploadStart(); });
}

void SyncOutput::UploadSent(uint32_t inserts, uint32_t updates, uint32_t deletes) {
  ToListeners(&ListenerItem::callStatusEvents,
              [&](ListenerItem& item) { item.UploadSent(inserts, updates, deletes); });
}

void SyncOutput::UploadCommitted() {
  ToListeners(&ListenerItem::callStatusEvents, [](ListenerItem& item) { item.UploadCommitted(); });
}

void SyncOutput::DownloadStart() {
  ToListeners(&ListenerItem::callStatusEvents, [](ListenerItem& item) { item.DownloadStart(); });
}

void SyncOutput::DownloadCommitted(uint32_t upserts, uint32_t deletes) {
  ToListeners(&ListenerItem::callStatusEvents,
              [&](ListenerItem& item) { item.DownloadCommitted(upserts, deletes); });
}

void SyncOutput::AddListener(ListenerItem* item) {
  if (g_output == nullptr || item == nullptr) return;
  std::lock_guard lock(g_output->_msgCritSect);
  item->_nextListener = g_output->_listeners;
  g_output->_listeners = item;
}

void SyncOutput::RemoveListener(ListenerItem* item) {
  if (g_output == nullptr) return;
  std::lock_guard lock(g_output->_msgCritSect);
  for (ListenerItem** link = &g_output->_listeners; *link != nullptr;
       link = &(*link)->_nextListener) {
    if (*link == item) {
      *link = item->_nextListener;
      item->_nextListener = nullptr;
      return;
    }
  }
}

namespace {

// The texts of the log scanner, the temporary store and the hooks, relayed as messages under
// their source's number. The callbacks' answer: go on.
short Relay(DbsyncMsgType type, uint32_t errid, uint32_t strId, const char* text) {
  SyncOutput::OutputMsgByID(type, errid, strId, text);
  return 1;
}

}  // namespace

short SyncOutput::LogScanErr(const char* text) {
  return Relay(DMT_ERROR, kLogScanNumber, msg::kSyncLogScanText, text);
}
short SyncOutput::LogScanWarn(const char* text) {
  return Relay(DMT_WARNING, kLogScanNumber, msg::kSyncLogScanText, text);
}
short SyncOutput::LogScanMsg(const char* text) {
  return Relay(DMT_MSG, kLogScanNumber, msg::kSyncLogScanText, text);
}
short SyncOutput::LogScanLog(const char* text) {
  return Relay(DMT_LOG, kLogScanNumber, msg::kSyncLogScanText, text);
}
short SyncOutput::VdataWarn(const char* text) {
  return Relay(DMT_WARNING, kTempStoreNumber, msg::kSyncTempStoreText, text);
}
short SyncOutput::VdataMsg(const char* text) {
  return Relay(DMT_MSG, kTempStoreNumber, msg::kSyncTempStoreText, text);
}
short SyncOutput::VdataLog(const char* text) {
  return Relay(DMT_LOG, kTempStoreNumber, msg::kSyncTempStoreText, text);
}
short SyncOutput::HookMsg(const char* text) {
  return Relay(DMT_MSG, kHookTextNumber, msg::kSyncHookText, text);
}

}  // namespace admintool::sync
