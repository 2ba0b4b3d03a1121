// The message hub of the synchronization client. Every message of every thread goes through the
// one SyncOutput: it is formatted, prefixed with its number when numbers are shown, and handed to
// each registered listener and then to the host's callback for its type.
//
//   SyncOutput::OutputMsgByID(DMT_MSG, 1000, msg::kSyncConnecting);
//   SyncOutput::OutputMsg(DMT_WARNING, 1419, "%1: %2", name, value);
//
// Dispatch happens under the message lock, one message at a time. The lock may be taken again by
// its holder, so a listener that reports from inside a dispatch does not deadlock.
#pragma once

#include <cstdint>
#include <memory>

#include "base/thread/mutex.h"
#include "base/types.h"
#include "locale/messages/argument.h"

namespace admintool::sync {

enum DbsyncMsgType : int { DMT_ERROR = 0, DMT_WARNING = 1, DMT_MSG = 2, DMT_LOG = 3 };

// A receiver of messages and events. Each selection flag says whether the matching operation is
// called; the base operations do nothing.
class ListenerItem {
 public:
  virtual ~ListenerItem() = default;

  virtual void HandleError(const char* text, uint32_t msgid, uint32_t flags);
  virtual void HandleWarning(const char* text, uint32_t msgid, uint32_t flags);
  virtual void HandleMsg(const char* text, uint32_t msgid, uint32_t flags);
  virtual void HandleLog(const char* text, uint32_t msgid, uint32_t flags);
  virtual void SetTitle(const char* text);
  virtual void SetProgressMsg(const char* text);
  virtual void SetProgress(uint32_t index, uint32_t max);
  virtual void SyncStart();
  virtual void SyncEnd(int exit_code);
  virtual void TVConnect(const char* address, const char* type);
  virtual void UploadCommitted();
  virtual void DownloadCommitted(uint32_t upserts, uint32_t deletes);
  virtual void DownloadStart();
  virtual void UploadStart();
  virtual void UploadSent(uint32_t inserts, uint32_t updates, uint32_t deletes);

  bool callHandleError = false;
  bool callHandleWarning = false;
  bool callHandleMsg = false;
  bool callHandleLog = false;
  bool callSetTitle = false;
  bool callSetProgressMsg = false;
  bool callSetProgress = false;
  bool callStartEndEvent = false;
  bool callStatusEvents = false;

 private:
  friend class SyncOutput;
  ListenerItem* _nextListener = nullptr;
};

class SyncOutput {
 public:
  // Replaces the hub by a new one with these callbacks (any may be null) and no listeners.
  static SyncOutput* AllocOutputObj(MSG_CALLBACK errorRtn, MSG_CALLBACK warningRtn,
                                    MSG_CALLBACK logRtn, MSG_CALLBACK msgRtn,
                                    SET_WINDOW_TITLE_CALLBACK titleRtn, MSG_CALLBACK progMsgRtn,
                                    SET_PROGRESS_CALLBACK progressRtn, bool showMsgID);
  static void FreeOutputObj();
  static SyncOutput* GetOutputObj();

  // The format is the text `strId` of the language resource, at most 255 characters; an unknown
  // id gives the empty format.
  template <typename... Args>
  static void OutputMsgByID(DbsyncMsgType type, uint32_t errid, uint32_t strId,
                            const Args&... args) {
    VOutputMsgByID(type, errid, 0, strId, PackArgs(args...));
  }
  template <typename... Args>
  static void OutputMsgByIDWithFlags(DbsyncMsgType type, uint32_t errid, uint32_t flags,
                                     uint32_t strId, const Args&... args) {
    VOutputMsgByID(type, errid, flags, strId, PackArgs(args...));
  }
  // `fmt` takes its arguments as "%1" to "%9". `flags` reach only the listeners.
  template <typename... Args>
  static void OutputMsg(DbsyncMsgType type, uint32_t errid, const char* fmt, const Args&... args) {
    VOutputMsg(type, errid, 0, fmt, PackArgs(args...));
  }
  template <typename... Args>
  static void OutputMsgWithFlags(DbsyncMsgType type, uint32_t errid, uint32_t flags,
                                 const char* fmt, const Args&... args) {
    VOutputMsg(type, errid, flags, fmt, PackArgs(args...));
  }
  static void VOutputMsgByID(DbsyncMsgType type, uint32_t errid, uint32_t flags, uint32_t strId,
                             MessageArgs args);
  static void VOutputMsg(DbsyncMsgType type, uint32_t errid, uint32_t flags, const char* fmt,
                         MessageArgs args);
  // Dispatches a text that is already formatted.
  static void OutputText(DbsyncMsgType type, uint32_t errid, uint32_t flags, const char* text);

  // These have the shape of the host's callbacks and return 1.
  static short SetTitle(const char* text);
  static short SetProgressMsg(const char* text);
  static short SetProgress(uint32_t index, uint32_t max);

  // Events, for the listeners only.
  static void StartOfSync();
  static void EndOfSync(int exit_code);
  static void TVConnect(const char* address, const char* type);
  static void UploadStart();
  static void UploadSent(uint32_t inserts, uint32_t updates, uint32_t deletes);
  static void UploadCommitted();
  static void DownloadStart();
  static void DownloadCommitted(uint32_t upserts, uint32_t deletes);

  static void AddListener(ListenerItem* item);
  static void RemoveListener(ListenerItem* item);

  // Callbacks for other components: each reports its text as the argument of a fixed message
  // and returns 1.
  static short LogScanErr(const char* text);
  static short LogScanWarn(const char* text);
  static short LogScanMsg(const char* text);
  static short LogScanLog(const char* text);
  static short VdataWarn(const char* text);
  static short VdataMsg(const char* text);
  static short VdataLog(const char* text);
  static short HookMsg(const char* text);

  SyncOutput(const SyncOutput&) = delete;
  SyncOutput& operator=(const SyncOutput&) = delete;

 private:
  SyncOutput() = default;

  template <typename Call>
  static void ToListeners(bool ListenerItem::*flag, Call&& call);
  void Dispatch(DbsyncMsgType type, uint32_t errid, uint32_t flags, const char* text);

  MSG_CALLBACK _defErrRtn = nullptr;
  MSG_CALLBACK _defWarnRtn = nullptr;
  MSG_CALLBACK _defLogRtn = nullptr;
  MSG_CALLBACK _defMsgRtn = nullptr;
  SET_WINDOW_TITLE_CALLBACK _defSetTitleRtn = nullptr;
  MSG_CALLBACK _defSetProgressMsgRtn = nullptr;
  SET_PROGRESS_CALLBACK _defSetProgressRtn = nullptr;
  bool _showMsgID = false;
  ListenerItem* _listeners = nullptr;
  RecursiveMutex _msgCritSect;
};

}  // namespace admintool::sync
