// Decides where the log's pages come from: a log file, or the active log of a running server, and
// before either of them the chain of old logs in a directory.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "log/source/log_pages.h"
#include "log/source/offline_log.h"
#include "log/source/old_logs.h"
#include "log/source/scan_context.h"

namespace admintool {

class a_online_info;
class UTCollation;

class PageSource {
 public:
  explicit PageSource(ScanContext& context);
  PageSource(const PageSource&) = delete;
  PageSource& operator=(const PageSource&) = delete;
  ~PageSource();

  // Opens the log that the description names. Online, it also deletes the old logs that no client
  // needs any more. Failures are reported.
  short RP_Init();

  // Records the use of the tool, if the database is audited. False when that fails.
  bool AuditScan();

  // The log that pages come from at this moment.
  bool online() const { return offline_ == nullptr; }
  LogPages& current();
  const LogHeader& header() const { return header_; }
  const std::string& logname() const { return offline_->logname(); }

  // As LogPages::FetchPage.
  bool RP_ReadPage(MutableByteView page, uint32_t page_no) {
    return current().FetchPage(page, page_no);
  }

  bool HasFilePage(uint32_t page_no) const { return !online() && offline_->HasPage(page_no); }

  // As a_offline_info::partial_page_pos; no position online.
  a_redo_pos PartialPagePos() const { return online() ? kNoRedoPos : offline_->partial_page_pos(); }

  // The end of the current log, which the server is asked for; and the same from memory.
  a_redo_pos EndOfData();
  a_redo_pos KnownEndOfData() const {
    return online() ? online_end_ : offline_->Offline_GetEndPos();
  }

  // The end of the last log that the scan will come to.
  a_redo_pos RP_GetLogEndPos();

  // Makes current the log from which a scan must read in order to deliver from `start_pos`, and
  // gives the position from which it must follow transactions. Nothing after a reported failure.
  std::optional<a_redo_pos> RP_SetStartPosition(a_redo_pos start_pos);

  // At the end of a log file. Gives kScanNextLog when its successor is now current, kScanEndOfLog
  // when there is no later log, and kScanFailed, after a report, when the chain is broken.
  short MoveToNextLog();

  // False when the server refuses. A scan of files records nothing.
  bool RP_SetTruncationPos(TruncationKind type, a_redo_pos pos);
  bool RP_SetLogSentPos(a_redo_pos pos);

  a_redo_pos RP_GetSentPos() const { return ltm_sent_; }
  void RP_SetSentPos(a_redo_pos pos) { ltm_sent_ = pos; }

  // Where a scan stops that asked for backed-up work only; no position for any other.
  a_redo_pos latest_backup_limit() const;

  // For such a scan: connects anew, and says whether there has been another backup since.
  bool RL_BackupPosChanged();

  // The database's, when the scan is online. The collation may be null.
  uint32_t verify_threshold() const { return verify_threshold_; }
  const UTCollation* collation() const { return collation_.get(); }

 private:
  short InitOnline();
  short InitOffline();
  void DeleteOldLogs(const std::string& mirror_directory);
  bool OpenFile(const std::string& name);
  bool RP_ReadFromOfflineDirectory(const logfile_entry& entry);
  void RP_ReadFromOnlineLog();
  a_redo_pos StartOfNextLog() const;
  void ReportMissingLog(a_redo_pos pos) const;

  ScanContext& context_;
  std::unique_ptr<a_online_info> online_;    // in an online scan
  std::unique_ptr<a_offline_info> offline_;  // while a file is read
  LogHeader header_;
  OldLogs old_logs_{context_};

  LogOrigin active_;  // of the server's log when the scan began
  a_redo_pos online_end_ = 0;
  a_redo_pos latest_backup_pos_ = kNoRedoPos;
  a_redo_pos last_log_offset_ = 0;  // the end of a directory's newest log
  a_redo_pos ltm_sent_ = kNoRedoPos;
  bool spanning_logs_ = false;
  bool audited_ = false;
  uint32_t verify_threshold_ = 0;
  std::unique_ptr<UTCollation> collation_;
};

}  // namespace admintool
