// Building the uploads of a run and the checks made of them.
#include "sync/upload/selection/upload_selection.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <tuple>

#include "log/scanner/scanner.h"
#include "messages/sync.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"
#include "sync/upload/selection/scheduled_upload.h"

namespace admintool::sync {
namespace {

constexpr CacheComposition kUploadComposition = {21, 21, 21, 21, 11, 0, 5};
constexpr CacheComposition kDownloadComposition = {0, 0, 0, 0, 5, 95, 0};

// "YYYY-MM-DD HH:NN:SS.Ssssss"
std::string FormatTime(const SQLDATETIME& t) {
  char text[40];
  snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%06u", unsigned{t.year},
           unsigned{t.month} + 1, unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute},
           unsigned{t.second}, static_cast<unsigned>(t.microsecond));
  return text;
}

auto TimeKey(const SQLDATETIME& t) {
  return std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond);
}

}  // namespace

UploadSelection::UploadSelection(SelectionEngine& engine) : _engine(engine) {
  _pubIndex.reserve(10);
}

UploadSelection::~UploadSelection() { freeUploadInfo(); }

PubInfo* UploadSelection::findPubInfo(uint32_t pubId) const {
  auto it = std::lower_bound(
      _pubIndex.begin(), _pubIndex.end(), pubId,
      [](const std::unique_ptr<PubInfo>& pub, uint32_t id) { return pub->pub_id < id; });
  return it != _pubIndex.end() && (*it)->pub_id == pubId ? it->get() : nullptr;
}

void UploadSelection::setRange(UploadPub& pub) const {
  if (const char* range = _engine.IncludeScanRange()) {
    DBSetScanRange(SyncOutput::LogScanMsg, range, pub.requested_start_offset,
                   pub.requested_end_offset);
  } else {
    pub.requested_start_offset = pub.subscription->_progress;
    pub.requested_end_offset = kNoRedoPos;
  }
}

uint16_t UploadSelection::addPublication(UploadData& upload, SyssyncRow& sub) {
  try {
    PubInfo* pub = findPubInfo(sub._pid);
    if (!pub) {
      auto created = std::make_unique<PubInfo>();
      created->pub_id = sub._pid;
      created->subscription = &sub;
      created->upload_data.reserve(2);
      auto at = std::upper_bound(
          _pubIndex.begin(), _pubIndex.end(), sub._pid,
          [](uint32_t id, const std::unique_ptr<PubInfo>& p) { return id < p->pub_id; });
      pub = _pubIndex.insert(at, std::move(created))->get();
    }
    // An upload that the publication cannot list would have its rows skipped while its progress
    // advances, so a failure to grow the list fails the build.
    pub->upload_data.push_back(&upload);
    UploadPub entry;
    entry.pub = pub;
    entry.subscription = &sub;
    setRange(entry);
    if (!_engine.IncludeScanRange()) entry.log_sent = sub._logSent;
    if (!upload.AddPubInfo(entry)) return 4;
  } catch (const std::bad_alloc&) {
    return 4;
  }
  return 0;
}

uint16_t UploadSelection::createSingleUpload(ScheduledUpload& scheduled) {
  UploadData* upload = nullptr;
  try {
    auto created = std::make_unique<UploadData>(_engine.GetArticleCnt(), scheduled);
    created->scan_store = _engine.CreateScanStore(created->estRowCnt);
    if (!created->scan_store) return 4;
    created->bit_index = _uploadCount;
    _uploads.insert(_uploads.begin(), std::move(created));
    upload = _uploads.front().get();
  } catch (const std::bad_alloc&) {
    return 4;
  }
  ++_uploadCount;
  scheduled.SetUserData(upload);
  SyssyncRow* sub = nullptr;
  for (bool more = scheduled.GetFirstSubscription(&sub); more;
       more = scheduled.GetNextSubscription(&sub)) {
    upload->hasLogScanPub |= sub->_syncType == ST_LOGSCAN;
    upload->hasScriptedUpldPub |= sub->_syncType == ST_SCRIPTED_UPLD;
    upload->hasDnldOnlyPub |= sub->_syncType == ST_DNLD_ONLY;
    if (upload->hasLogScanPub && upload->hasScriptedUpldPub) {
      const UploadPub* first = upload->GetUploadPub(0);
      SyncError* errors = SyncError::GetSyncError();
      errors->GeneralErrorMsg(msg::kSyncMixedUploadKinds, 1226, ShownName(*sub),
                              first ? ShownName(*first->subscription) : "");
      errors->GeneralErrorMsg(msg::kSyncUploadNotBuilt, 1147);
      return 1;
    }
    if (sub->_articleBits) upload->_articleVector.BitwiseOR(*sub->_articleBits);
    if (uint16_t rc = addPublication(*upload, *sub)) return rc;
  }
  return 0;
}

uint16_t UploadSelection::fillUploadInfo(ScheduledUploadList& schedule) {
  for (ScheduledUpload* upload = schedule.GetFirstScheduledUpload(); upload;
       upload = schedule.GetNextScheduledUpload()) {
    if (uint16_t rc = createSingleUpload(*upload)) return rc;
  }
  return 0;
}

uint16_t UploadSelection::prepForOneOffSync(ScheduledUpload& upload) {
  const uint16_t rc = createSingleUpload(upload);
  if (!_uploads.empty()) _currentUpload = _uploads.front().get();
  _oneOffSync = true;
  return rc;
}

uint16_t UploadSelection::Recreate(UploadData& upload) {
  upload.SetScriptVer(nullptr);
  upload.upldType = UPT_NORMAL;
  upload.partial_at_definition = false;
  upload.scan_store.reset();
  upload.scan_store = _engine.CreateScanStore(upload.estRowCnt);
  if (!upload.scan_store) return 4;
  upload.max_log_offset = kNoRedoPos;
  upload.last_op_offset = kNoRedoPos;
  for (UploadPub& pub : upload._publications) {
    setRange(pub);
    pub.log_sent = kNoRedoPos;
  }
  return 0;
}

uint16_t UploadSelection::resetUploadInfo() {
  for (auto& upload : _uploads) {
    if (uint16_t rc = Recreate(*upload)) return rc;
  }
  return 0;
}

void UploadSelection::freeUploadInfo() {
  _uploads.clear();
  _pubIndex.clear();
  _checkSubs.clear();
  _currentUpload = nullptr;
  _uploadCount = 0;
}

void UploadSelection::freeOneOffUpload() {
  UploadData* upload = _currentUpload;
  _oneOffSync = false;
  _currentUpload = nullptr;
  if (upload == nullptr) return;
  for (auto& pub : _pubIndex) std::erase(pub->upload_data, upload);
  std::erase_if(_pubIndex, [](const auto& pub) { return pub->upload_data.empty(); });
  std::erase_if(_uploads, [upload](const auto& owned) { return owned.get() == upload; });
}

bool UploadSelection::uploadMustWait(UploadData& upload, SyssyncRow* const* toSync,
                                     uint32_t toSyncCount, SyssyncRow* const* synced,
                                     uint32_t syncedCount) const {
  bool allCarried = true;
  bool involved = false;
  for (uint32_t i = 0; i < toSyncCount; ++i) {
    if (upload.CarriesSyncId(toSync[i]->_syncId)) {
      involved = true;
    } else {
      allCarried = false;
      upload.subMustSyncFirst = toSync[i]->_syncId;
    }
    if (involved && !allCarried) break;
  }
  if (involved) return !allCarried;
  if (allCarried) return false;
  for (uint32_t i = 0; i < syncedCount; ++i) {
    if (upload.CarriesSyncId(synced[i]->_syncId)) return true;
  }
  return false;
}

bool UploadSelection::sameUser(const SyssyncRow& row, const UploadData& upload) const {
  const char* user = upload.GetTVUser();
  return row._siteName && user && strcasecmp(row._siteName, user) == 0;
}

bool UploadSelection::buildCheckSubList() {
  _checkSubs.clear();
  const UploadData* upload = _currentUpload;
  if (!upload) return true;
  try {
    const uint32_t count = _engine.GetSubscriptionCnt();
    _checkSubs.reserve(count > upload->GetPubInfoCnt() ? count - upload->GetPubInfoCnt() : 0);
    for (uint32_t i = 0; i < count; ++i) {
      SyssyncRow* row = _engine.GetSubscriptionByIndex(i);
      if (!row || upload->CarriesPubId(row->_pid) || !sameUser(*row, *upload)) continue;
      const bool unconfirmed = row->_progress != row->_created ||
                               (row->_logSent != kNoRedoPos && row->_logSent != row->_progress);
      if (unconfirmed) {
        _checkSubs.push_back(row);
        printPublicationInfo(*row, true);
      } else if (_engine.Verbosity().upload) {
        printPublicationInfo(*row, true);
        SyncOutput::OutputMsgByID(DMT_LOG, 1218, msg::kSyncFirstSynchronization, row->_pubName);
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool UploadSelection::firstSync() const {
  if (!_currentUpload) return true;
  for (uint32_t i = 0; i < _currentUpload->GetPubInfoCnt(); ++i) {
    const SyssyncRow& sub = *_currentUpload->GetUploadPub(i)->subscription;
    if (sub._progress != sub._created) return false;
    if (sub._logSent != kNoRedoPos && sub._logSent != sub._progress) return false;
  }
  return true;
}

bool UploadSelection::need_check_last_status() const {
  if (_engine.IncludeScanRange() || _engine.ApplyingDownloadFile() ||
      _engine.LogRescanInProgress() || !_currentUpload) {
    return false;
  }
  for (uint32_t i = 0; i < _engine.GetSubscriptionCnt(); ++i) {
    const SyssyncRow* row = _engine.GetSubscriptionByIndex(i);
    if (row && sameUser(*row, *_currentUpload) && row->_progress < row->_normalized_logSent) {
      return true;
    }
  }
  return false;
}

bool UploadSelection::checkLastUploadTime(const SQLDATETIME& fileUploadTime) const {
  if (!_currentUpload) return true;
  SyncError* errors = SyncError::GetSyncError();
  for (uint32_t i = 0; i < _engine.GetSubscriptionCnt(); ++i) {
    const SyssyncRow* row = _engine.GetSubscriptionByIndex(i);
    if (!row || !sameUser(*row, *_currentUpload)) continue;
    if (row->_normalized_logSent != row->_progress) {
      errors->GeneralErrorMsg(msg::kSyncSubscriptionUnconfirmed, 1212, ShownName(*row));
      return false;
    }
    if (TimeKey(row->_lastUploadTime) > TimeKey(fileUploadTime)) {
      errors->GeneralErrorMsg(msg::kSyncDownloadFileOlder, 1208, ShownName(*row),
                              FormatTime(row->_lastUploadTime), FormatTime(fileUploadTime));
      errors->GeneralErrorMsg(msg::kSyncDownloadFileStale, 1258);
      return false;
    }
  }
  return true;
}

void UploadSelection::printPublicationInfo(const SyssyncRow& row, bool checkPub) {
  const std::string progress = RedoPosToString(row._progress);
  const std::string downloaded = FormatTime(row._lastDownloadTime);
  if (checkPub) {
    SyncOutput::OutputMsgByID(DMT_LOG, 1216, msg::kSyncCheckSubscriptionInfo, ShownName(row),
                              progress, downloaded);
  } else if (row._syncType == ST_DNLD_ONLY) {
    SyncOutput::OutputMsgByID(DMT_LOG, 1217, msg::kSyncDownloadOnlyInfo, ShownName(row), progress,
                              downloaded);
  } else {
    SyncOutput::OutputMsgByID(DMT_LOG, 1215, msg::kSyncSubscriptionInfo, ShownName(row), progress,
                              downloaded);
  }
}

void UploadSelection::setCacheForUpload(VDataCacheBase& cache) {
  cache.SetDesiredCacheComposition(kUploadComposition);
}

void UploadSelection::setCacheForDnld(VDataCacheBase& cache) {
  cache.SetDesiredCacheComposition(kDownloadComposition);
}

}  // namespace admintool::sync
