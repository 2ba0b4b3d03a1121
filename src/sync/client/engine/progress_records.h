// What a synchronization records for each subscription it carries (progress, sent log offset,
// generation number, last upload and download times), the settling of the script version before
// the commands are sent, and the sorting of uploads when the log scan meets a change of the
// script version.
//
// The records go through the synchronization definitions (SyncInfo), which keep the in-memory
// copies beside the stored rows. Every failed update is reported and gives failure; the caller
// then fails the response.
//
// The engine gives its uploads, their publications and its script version through the views
// below. Only the synchronization worker uses these operations.
#pragma once

#include <sqldef.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text/redo_pos.h"
#include "log/scanner/log_interface.h"
#include "sync/client/settings/sync_settings.h"
#include "sync/upload/log_scan/scan_host.h"
#include "sync/upload/selection/upload_data.h"

namespace admintool::sync {

class SyncInfo;
struct SyssyncRow;

// One publication entry of the run, shared by the uploads that carry it.
class PublicationView {
 public:
  virtual SyssyncRow& Subscription() = 0;
  // The sent log offset kept when the upload was built.
  virtual a_redo_pos LogSent() const = 0;
  virtual const std::optional<std::string>& OldScriptVer() const = 0;
  virtual const std::optional<std::string>& NewScriptVer() const = 0;
  // Both none: the entry is not touched by the change.
  virtual void SetScriptVerChange(std::optional<std::string> oldVer,
                                  std::optional<std::string> newVer) = 0;

 protected:
  ~PublicationView() = default;
};

// One upload: a remote user with its subscriptions.
class UploadView {
 public:
  virtual size_t PublicationCount() const = 0;
  virtual PublicationView& Publication(size_t index) = 0;
  // The highest commit offset taken into the upload.
  virtual a_redo_pos MaxLogOffset() const = 0;
  virtual bool HasLogScanPub() const = 0;
  virtual UploadType Type() const = 0;
  virtual void SetType(UploadType type) = 0;
  // None when the upload has no script version of its own.
  virtual const std::optional<std::string>& ScriptVersion() const = 0;
  virtual void SetScriptVersion(std::optional<std::string> version) = 0;
  // The sync id of the subscription that must synchronize before this upload can go.
  virtual uint32_t SubMustSyncFirst() const = 0;
  // A partial upload that ends before a table's new definition (Type() is UPT_PARTIAL).
  virtual bool PartialAtDefinition() const = 0;

 protected:
  ~UploadView() = default;
};

// What the synchronization settled on, of what the records depend on: its command with the
// extended options, and a continued download that the end hook asked for.
struct SyncModes {
  bool download_only = false;
  bool creating_file = false;  // the download goes to a file
  bool applying_file = false;  // a download file is applied
  bool continue_download = false;
};

// What the records need of the engine (the worker implements it).
class ProgressHost {
 public:
  virtual SyncInfo& Definitions() = 0;
  virtual SyncModes Modes() const = 0;
  virtual const VerbosityInfo& Verbosity() const = 0;

  virtual UploadView& CurrentUpload() = 0;
  virtual size_t UploadCount() const = 0;
  virtual UploadView& UploadAt(size_t index) = 0;
  // Every publication entry of the run.
  virtual size_t PublicationCount() const = 0;
  virtual PublicationView& PublicationAt(size_t index) = 0;
  // True while a poll of the log scan runs.
  virtual bool ActiveLogScan() const = 0;
  // Whether the upload must wait for other subscriptions of its tables.
  virtual bool UploadMustWait(UploadView& upload) = 0;

  // Of the download being applied: the subscription's generation number and the last upload time.
  virtual int32_t DownloadGenerationNumber(const SyssyncRow& subscription) const = 0;
  virtual SQLDATETIME DownloadLastUploadTime() const = 0;

  // Tells the log scanner how far the log may be truncated.
  virtual void SetLogTruncation(a_redo_pos position) = 0;
  // Forgets the remote user's partly received download.
  virtual void RemoveRestartableDownload() = 0;

  virtual const std::string& ScriptVersion() const = 0;
  virtual void SetScriptVersion(std::string_view version) = 0;
  virtual bool ScriptVerSetByUser() const = 0;

 protected:
  ~ProgressHost() = default;
};

class ProgressRecords {
 public:
  explicit ProgressRecords(ProgressHost& host) : host_(host) {}

  // Each gives 0 on success and 1 on failure.
  int dbsync_update_progress();
  int dbsync_update_log_sent(bool use_old_log_sent);

  bool storeGenNumAndLUT(bool commit, bool setLUT);
  bool setLastDownloadTime(const SQLDATETIME& time);

  void setScriptVerFromDB();
  // False when the synchronization must end.
  bool processScriptVerInfo();
  ScriptVerChangeResult ScriptVersionChange(const an_sv_change_list& changes,
                                            const a_sv_table_list& tables, a_redo_pos offset);
  // True when some upload became UPT_NONE.
  bool markOverlappingPubsForScriptVerChange(const a_sv_table_list& tables, a_redo_pos offset);

  // Orders pointers to subscriptions by ascending progress, for qsort.
  static int subsProgressCompare(const void* a, const void* b);

 private:
  // The type the change at `offset` gives an upload whose subscriptions agree; none for no
  // change.
  UploadType typeAtChange(UploadView& upload, size_t changeCount, a_redo_pos offset);
  bool subscriptionsAgree(UploadView& upload);

  ProgressHost& host_;
};

}  // namespace admintool::sync
