// What the conversation with the synchronization server asks of the engine that runs the
// synchronization: the upload it sends, the records it keeps of the answers, the hooks around the
// upload and the download that it hands on. The engine implements it; tests give recording ones.
//
// Everything is called on the worker thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sync/local/options/run_options.h"
#include "sync/protocol/connection/server_connection.h"
#include "sync/protocol/responses/response_payloads.h"
#include "sync/protocol/senders/command_senders.h"

namespace admintool::sync {

class TableSortBase;
class ResponseQueue;

// The upload of one synchronization, as the conversation sends it.
struct ConversationUpload {
  const char* user = nullptr;                  // the remote user
  std::span<SyssyncRow* const> subscriptions;  // of the upload, in upload order
  std::span<SyssyncRow* const> check;          // check subscriptions
  bool has_log_scan_pub = false;
  bool has_scripted_pub = false;
  const char* download_only_pub = nullptr;  // a download-only publication of the upload, or null
  bool partial = false;                     // the upload stops at a change of the script version
  ProgressReport progress;                  // what the progress command says
};

// The rows counted into the table-data command.
struct UploadCounts {
  uint32_t inserts = 0;
  uint32_t updates = 0;
  uint32_t deletes = 0;
};

// What the generate-download handler offers the download application while it reads.
class DownloadReadAhead {
 public:
  // Called when the download stream has read the whole download ahead, uncut: takes the FLUSH
  // answer that follows the download from the queue. False after a report when it is not there.
  virtual bool AcceptFlushAfterDownload() = 0;

 protected:
  ~DownloadReadAhead() = default;
};

class ConversationOwner : public ConnectionOwner {
 public:
  // ---- The run ----

  // Whether the host asked to stop (the check-shutdown call of the progress callback).
  virtual bool StopRequested() = 0;
  // The host's status callback with the 4-byte value that goes with it.
  virtual void ReportStatusValue(int status, uint32_t value) = 0;
  // Shows the host that the client waits for the download.
  virtual void ShowWaitingForDownload() = 0;
  // The dialog message of the start-up options becomes `strid`.
  virtual void SetDialogMessage(uint32_t strid) = 0;
  virtual const DbsyncStartupCmd& StartupCmd() const = 0;
  virtual ServerConnection& Connection() = 0;
  // Connects for this synchronization (with the connection hooks); false after a report.
  virtual bool Connect() = 0;

  // ---- Definitions and what the hello and the login carry ----

  // The protocol bits stored for the remote user (0: none), and storing the server's.
  virtual uint64_t GetProtocolBits(const char* user) = 0;
  virtual void SetProtocolBits(const char* user, uint64_t bits) = 0;
  virtual std::string Charset() = 0;  // of the local database, for the hello
  virtual std::string ScriptVersion() = 0;
  virtual bool ScriptVerSetByUser() = 0;
  virtual void SetScriptVerFromDB() = 0;
  // Forgets a script version that the user did not give.
  virtual void DropScriptVersion() = 0;
  virtual std::vector<std::string> AuthParms() = 0;
  virtual uint16_t TimestampPrecision() = 0;
  virtual ErrorLogSource ErrorLog() = 0;

  // ---- The upload ----

  virtual ConversationUpload CurrentUpload() = 0;
  // Builds the upload's table order; null after a report.
  virtual TableSortBase* BuildTableSorter() = 0;
  // Writes the upload's rows, log-scanned or scripted, into the table-data command
  // (startRPTableData, writeRPTableData, doneRPTableData), counting them.
  virtual bool WriteUploadRows(ProtocolSender& sender, bool log_scanned, UploadCounts* counts) = 0;
  // Runs the upload scripts of a download-only synchronization; nothing is sent.
  virtual bool RunScriptedUploadForDownload() = 0;
  // The highest log offset the upload covers.
  virtual uint64_t MaxLogOffset() = 0;
  virtual bool IncrementalUploading() = 0;
  // Records that the upload began (for the end hook).
  virtual void RecordUploadBegan() = 0;

  // ---- Records kept of the answers (each 0 or true on success, after a report otherwise) ----

  // One subscription's sent log offset or progress, stored (UpdateLogSent, UpdateProgress of the
  // definitions).
  virtual bool RecordLogSent(SyssyncRow* sub, uint64_t offset) = 0;
  virtual bool RecordProgress(SyssyncRow* sub, uint64_t offset) = 0;
  virtual int UpdateProgress() = 0;
  virtual int UpdateLogSent(bool use_old_log_sent) = 0;
  virtual bool StoreGenNumAndLUT(bool commit, bool setLUT) = 0;
  virtual void SetUploadResult(const UploadResult& result) = 0;
  virtual void SetDownloadFileInfo(const DownloadFileInfo& info) = 0;
  virtual void SetNextLastDownloadTime(const a_timestamp& time) = 0;
  // Rescan the log at the next synchronization.
  virtual void RequireLogRescan() = 0;
  virtual bool LogRescanRequired() = 0;

  // ---- The download ----

  virtual bool DownloadOnly() = 0;
  virtual bool UploadOnly() = 0;
  virtual bool CreatingDownloadFile() = 0;
  virtual bool ApplyingDownloadFile() = 0;
  virtual bool ContinuingDownload() = 0;
  // A restartable download file was written: the download is to be continued later.
  virtual bool DownloadLeftToContinue() = 0;
  virtual bool SendDownloadAck() = 0;
  virtual int32_t DownloadSqlCode() = 0;  // for a NACK
  // Applies the download that `reader` now reads, in an exit frame; gives the frame's result
  // (0 or 253 success, 4 out of memory, else failure). Null `header` when the download goes on.
  virtual int ApplyDownload(TVResponseReader& reader, const DownloadHeader* header,
                            DownloadReadAhead& read_ahead) = 0;
  virtual int ApplyFileBasedDownload() = 0;
  // Keeps the client's own download out of its next upload while it is applied; false when the
  // state cannot be saved (nothing to restore then).
  virtual bool PushDownloadFiltering() = 0;
  virtual void PopDownloadFiltering() = 0;
  // Reads the restartable download file: the reconnect id, and the pending entries into `pending`
  // (the first is the interrupted download response, with its resume point). False after a report.
  virtual bool PrepareContinueDownload(std::vector<uint8_t>* reconnect_id,
                                       ResponseQueue& pending) = 0;
  // The server cannot continue the kept download: closes the restartable file, deletes it and
  // clears its state, so that the next synchronization starts afresh.
  virtual void DropRestartableDownload() = 0;

 protected:
  ~ConversationOwner() = default;
};

}  // namespace admintool::sync
