#include "sync/client/engine/progress_records.h"

#include "messages/sync.h"
#include "sync/local/database/sync_db.h"
#include "sync/local/definitions/sync_info.h"
#include "sync/local/hooks/hooks.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {
namespace {

constexpr char kDefaultScriptVersion[] = "default";

SyncError& Errors() { return *SyncError::GetSyncError(); }

}  // namespace

int ProgressRecords::dbsync_update_progress() {
  UploadView& upload = host_.CurrentUpload();
  SyncInfo& info = host_.Definitions();
  int result = 0;
  for (size_t i = 0; i < upload.PublicationCount(); ++i) {
    SyssyncRow& sub = upload.Publication(i).Subscription();
    if (!info.UpdateProgress(&sub, upload.MaxLogOffset())) {
      Errors().GeneralErrorMsg(msg::kSyncProgressNotStored, 1086, ShownName(sub));
      if (i == 0) return 1;
      result = 1;
      break;
    }
  }
  if (upload.PublicationCount() == 0 || !upload.HasLogScanPub()) return result;
  a_redo_pos truncation = kNoRedoPos;
  if (info.GetSyncDB()->GetTruncationPos(&truncation) && truncation != kNoRedoPos) {
    host_.SetLogTruncation(truncation);
  }
  return result;
}

int ProgressRecords::dbsync_update_log_sent(bool use_old_log_sent) {
  const SyncModes modes = host_.Modes();
  if (modes.download_only || modes.creating_file || modes.applying_file) return 0;
  UploadView& upload = host_.CurrentUpload();
  for (size_t i = 0; i < upload.PublicationCount(); ++i) {
    PublicationView& pub = upload.Publication(i);
    const a_redo_pos sent = use_old_log_sent ? pub.LogSent() : upload.MaxLogOffset();
    if (!host_.Definitions().UpdateLogSent(&pub.Subscription(), sent)) {
      Errors().GeneralErrorMsg(msg::kSyncLogSentNotStored, 1087, ShownName(pub.Subscription()));
      return 1;
    }
  }
  return 0;
}

bool ProgressRecords::storeGenNumAndLUT(bool commit, bool setLUT) {
  const bool verbose = host_.Verbosity().upload && !host_.Modes().creating_file;
  const SQLDATETIME lut = host_.DownloadLastUploadTime();
  if (setLUT && verbose) {
    SyncOutput::OutputMsgByID(DMT_MSG, 1280, msg::kSyncLastUploadTime, HookTimeText(lut));
  }
  UploadView& upload = host_.CurrentUpload();
  for (size_t i = 0; i < upload.PublicationCount(); ++i) {
    SyssyncRow& sub = upload.Publication(i).Subscription();
    const int32_t generation = host_.DownloadGenerationNumber(sub);
    if (host_.Verbosity().upload) {
      SyncOutput::OutputMsgByID(DMT_MSG, 1213, msg::kSyncGenerationNumber, ShownName(sub),
                                generation);
    }
    if (!host_.Definitions().UpdateGenNumAndLUT(&sub, generation, setLUT ? &lut : nullptr)) {
      Errors().GeneralErrorMsg(msg::kSyncGenNumNotStored, 1209, ShownName(sub));
      return false;
    }
  }
  return !commit || host_.Definitions().Commit(false);
}

bool ProgressRecords::setLastDownloadTime(const SQLDATETIME& time) {
  if (host_.Verbosity().download && !host_.Modes().creating_file) {
    SyncOutput::OutputMsgByID(DMT_MSG, 1281, msg::kSyncLastDownloadTime, HookTimeText(time));
  }
  UploadView& upload = host_.CurrentUpload();
  for (size_t i = 0; i < upload.PublicationCount(); ++i) {
    if (!host_.Definitions().UpdateLastDownloadTime(&upload.Publication(i).Subscription(), &time)) {
      return false;
    }
  }
  return true;
}

// ---- Script versions ----

void ProgressRecords::setScriptVerFromDB() {
  UploadView& upload = host_.CurrentUpload();
  std::optional<std::string> stored;
  if (upload.PublicationCount() > 0) {
    const uint32_t sync_id = upload.Publication(0).Subscription()._syncId;
    if (!host_.Definitions().GetSyncDB()->GetScriptVersion(sync_id, &stored)) stored.reset();
  }
  host_.SetScriptVersion(stored.value_or(kDefaultScriptVersion));
}

bool ProgressRecords::processScriptVerInfo() {
  UploadView& upload = host_.CurrentUpload();
  const SyncModes modes = host_.Modes();
  switch (upload.Type()) {
    case UPT_NONE: {
      const SyssyncRow* first = host_.Definitions().GetSubscription(upload.SubMustSyncFirst());
      Errors().GeneralErrorMsg(msg::kSyncMustSyncFirst, 1201,
                               first != nullptr ? ShownName(*first) : "");
      return false;
    }
    case UPT_PARTIAL:
      // An upload ended before a table's new definition while the log was scanned between
      // synchronizations sends no rows in a synchronization that uploads none: it is a normal one
      // again, and as after any such synchronization the log is scanned again.
      if (upload.PartialAtDefinition()) {
        if (modes.download_only || modes.creating_file || modes.applying_file ||
            modes.continue_download) {
          upload.SetType(UPT_NORMAL);
        }
        if (!host_.ScriptVerSetByUser()) setScriptVerFromDB();
        return true;
      }
      if (modes.download_only || modes.applying_file) {
        Errors().GeneralErrorMsg(msg::kSyncPartialNotDownloadOnly, 1202);
        upload.SetType(UPT_NONE);
        return false;
      }
      if (modes.continue_download) {
        Errors().GeneralErrorMsg(msg::kSyncPartialNoContinue, 1203);
        host_.RemoveRestartableDownload();
        return false;
      }
      if (!host_.ScriptVerSetByUser()) {
        host_.SetScriptVersion(upload.ScriptVersion().value_or(kDefaultScriptVersion));
      }
      SyncOutput::OutputMsgByID(DMT_MSG, 1197, msg::kSyncPartialUpload);
      return true;
    default:
      if (!host_.ScriptVerSetByUser()) setScriptVerFromDB();
      return true;
  }
}

bool ProgressRecords::subscriptionsAgree(UploadView& upload) {
  PublicationView& first = upload.Publication(0);
  for (size_t i = 1; i < upload.PublicationCount(); ++i) {
    PublicationView& other = upload.Publication(i);
    if (other.OldScriptVer() != first.OldScriptVer() ||
        other.NewScriptVer() != first.NewScriptVer()) {
      Errors().GeneralErrorMsg(msg::kSyncScriptVersionsDiffer, 1199,
                               ShownName(first.Subscription()), ShownName(other.Subscription()));
      return false;
    }
  }
  return true;
}

UploadType ProgressRecords::typeAtChange(UploadView& upload, size_t changeCount,
                                         a_redo_pos offset) {
  bool equal = false;
  for (size_t i = 0; i < upload.PublicationCount(); ++i) {
    const a_redo_pos progress = upload.Publication(i).Subscription()._progress;
    if (progress < offset) return UPT_PARTIAL;
    equal = equal || progress == offset;
  }
  if (!equal) return UPT_NORMAL;
  return changeCount < 2 ? UPT_NORMAL : UPT_UNKNOWN;
}

ScriptVerChangeResult ProgressRecords::ScriptVersionChange(const an_sv_change_list& changes,
                                                           const a_sv_table_list& tables,
                                                           a_redo_pos offset) {
  for (size_t i = 0; i < host_.PublicationCount(); ++i) {
    PublicationView& pub = host_.PublicationAt(i);
    const an_sv_change* change = nullptr;
    for (const an_sv_change& c : changes) {
      if (c.sync_id == pub.Subscription()._syncId) change = &c;
    }
    if (change != nullptr) {
      pub.SetScriptVerChange(change->old_ver, change->new_ver);
    } else {
      pub.SetScriptVerChange(std::nullopt, std::nullopt);
    }
  }

  bool some_partial = false;
  bool some_unknown = false;
  for (size_t u = 0; u < host_.UploadCount(); ++u) {
    UploadView& upload = host_.UploadAt(u);
    if (upload.PublicationCount() == 0) {
      upload.SetType(UPT_NORMAL);
      continue;
    }
    if (!host_.ScriptVerSetByUser() && !subscriptionsAgree(upload)) {
      return ScriptVerChangeResult::kConflict;
    }
    PublicationView& first = upload.Publication(0);
    if (!first.OldScriptVer() && !first.NewScriptVer()) continue;
    const UploadType type = typeAtChange(upload, changes.size(), offset);
    upload.SetType(type);
    if (type == UPT_PARTIAL) {
      upload.SetScriptVersion(first.OldScriptVer());
      some_partial = true;
    }
    some_unknown = some_unknown || type == UPT_UNKNOWN;
  }
  if (some_unknown) markOverlappingPubsForScriptVerChange(tables, offset);

  const bool stop =
      host_.ActiveLogScan() ? host_.CurrentUpload().Type() != UPT_NORMAL : some_partial;
  if (!stop) return ScriptVerChangeResult::kGoOn;
  SyncOutput::OutputMsgByID(DMT_MSG, 1204, msg::kSyncScanStopsAtVersion);
  return ScriptVerChangeResult::kStopHere;
}

bool ProgressRecords::markOverlappingPubsForScriptVerChange(const a_sv_table_list& tables,
                                                            a_redo_pos offset) {
  SyncInfo& info = host_.Definitions();
  bool must_wait = false;
  for (const a_table_id tid : tables) {
    const Article* article = info.GetArticle(tid);
    if (article == nullptr) continue;
    uint32_t below = 0;
    uint32_t equal = 0;
    for (uint32_t i = 0; i < info.GetSubscriptionCnt(); ++i) {
      const SyssyncRow* sub = info.GetSubscriptionByIndex(i);
      if (sub == nullptr || sub->_syncType != ST_LOGSCAN || sub->_articleBits == nullptr ||
          !sub->_articleBits->IsBitSet(article->_articleIndex)) {
        continue;
      }
      // A subscription already past the change ends the check of this table.
      if (sub->_progress > offset) break;
      if (sub->_progress < offset) {
        ++below;
      } else {
        ++equal;
      }
    }
    if (below > 0 && below + equal >= 2) must_wait = true;
  }

  bool some_none = false;
  for (size_t u = 0; u < host_.UploadCount(); ++u) {
    UploadView& upload = host_.UploadAt(u);
    if (upload.Type() != UPT_UNKNOWN) continue;
    if (must_wait && host_.UploadMustWait(upload)) {
      upload.SetType(UPT_NONE);
      some_none = true;
    } else {
      upload.SetType(UPT_NORMAL);
    }
  }
  return some_none;
}

int ProgressRecords::subsProgressCompare(const void* a, const void* b) {
  const a_redo_pos left = (*static_cast<const SyssyncRow* const*>(a))->_progress;
  const a_redo_pos right = (*static_cast<const SyssyncRow* const*>(b))->_progress;
  return left < right ? -1 : (left > right ? 1 : 0);
}

}  // namespace admintool::sync
