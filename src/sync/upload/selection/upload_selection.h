// The uploads of a run: building one UploadData per scheduled upload, the shared publication
// index, resetting them for a new log scan, and the small decisions that the protocol and the log
// scan ask of them. The engine owns one UploadSelection; everything runs on the worker thread.
#pragma once

#include <sqldef.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "storage/temp/page_cache.h"
#include "sync/local/verbosity.h"
#include "sync/upload/selection/upload_data.h"

namespace admintool::sync {

class ScheduledUploadList;

// What the upload selection asks of the engine and the definitions.
class SelectionEngine {
 public:
  virtual uint32_t GetArticleCnt() = 0;
  virtual uint32_t GetSubscriptionCnt() = 0;
  virtual SyssyncRow* GetSubscriptionByIndex(uint32_t index) = 0;
  // The start-up record's scan range text, or null.
  virtual const char* IncludeScanRange() = 0;
  virtual bool ApplyingDownloadFile() = 0;
  virtual bool LogRescanInProgress() = 0;
  // A new scan store sized for that many rows; null without memory.
  virtual std::unique_ptr<UploadScanStore> CreateScanStore(uint32_t estRowCnt) = 0;
  virtual const VerbosityInfo& Verbosity() = 0;

 protected:
  ~SelectionEngine() = default;
};

class UploadSelection {
 public:
  explicit UploadSelection(SelectionEngine& engine);
  ~UploadSelection();
  UploadSelection(const UploadSelection&) = delete;
  UploadSelection& operator=(const UploadSelection&) = delete;

  // Exit codes 0, 1 (reported) or 4.
  uint16_t fillUploadInfo(ScheduledUploadList& schedule);
  uint16_t prepForOneOffSync(ScheduledUpload& upload);
  uint16_t createSingleUpload(ScheduledUpload& upload);
  // Ready for a new scan; 0 or 4.
  uint16_t resetUploadInfo();
  uint16_t Recreate(UploadData& upload);
  void freeUploadInfo();
  // Frees the current upload of a one-off synchronization and takes it out of the index.
  void freeOneOffUpload();
  void freeCheckSubList() { _checkSubs.clear(); }

  bool uploadMustWait(UploadData& upload, SyssyncRow* const* toSync, uint32_t toSyncCount,
                      SyssyncRow* const* synced, uint32_t syncedCount) const;
  // The subscriptions of the current upload's remote user outside the upload whose progress the
  // server must check. False without memory.
  bool buildCheckSubList();
  bool firstSync() const;
  bool need_check_last_status() const;
  // Whether the download file, whose uploads are as of `fileUploadTime`, may be applied.
  bool checkLastUploadTime(const SQLDATETIME& fileUploadTime) const;
  // A subscription with its progress and last download, in the log; `checkPub` for one that
  // goes only for checking.
  static void printPublicationInfo(const SyssyncRow& row, bool checkPub);

  static void setCacheForUpload(VDataCacheBase& cache);
  static void setCacheForDnld(VDataCacheBase& cache);

  UploadData* CurrentUpload() const { return _currentUpload; }
  void SetCurrentUpload(UploadData* upload) { _currentUpload = upload; }
  // Newest first.
  const std::vector<std::unique_ptr<UploadData>>& Uploads() const { return _uploads; }
  const std::vector<std::unique_ptr<PubInfo>>& PubIndex() const { return _pubIndex; }
  const std::vector<SyssyncRow*>& CheckSubs() const { return _checkSubs; }
  bool OneOffSync() const { return _oneOffSync; }

 private:
  PubInfo* findPubInfo(uint32_t pubId) const;
  uint16_t addPublication(UploadData& upload, SyssyncRow& sub);
  void setRange(UploadPub& pub) const;
  bool sameUser(const SyssyncRow& row, const UploadData& upload) const;

  SelectionEngine& _engine;
  std::vector<std::unique_ptr<UploadData>> _uploads;  // newest first
  std::vector<std::unique_ptr<PubInfo>> _pubIndex;    // by publication id
  std::vector<SyssyncRow*> _checkSubs;
  UploadData* _currentUpload = nullptr;
  uint32_t _uploadCount = 0;
  bool _oneOffSync = false;
};

}  // namespace admintool::sync
