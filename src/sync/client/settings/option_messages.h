// The messages of the option checks, with the numbers the client records them under.
#pragma once

#include "messages/sync.h"
#include "sync/report/option_report.h"

namespace admintool::sync::opt_msg {

inline constexpr SyncMessage kConflict{msg::kSyncOptionsConflict, 1131};
inline constexpr SyncMessage kRequiresServerMode{msg::kSyncOptionRequiresServerMode, 1360};
inline constexpr SyncMessage kCachePercentTooHigh{msg::kSyncCachePercentTooHigh, 1165};
inline constexpr SyncMessage kCacheSizeBelow{msg::kSyncCacheSizeBelow, 1166};
inline constexpr SyncMessage kMismatch{msg::kSyncOptionsMismatch, 1275};
inline constexpr SyncMessage kScanRangeOneUpload{msg::kSyncScanRangeOneUpload, 1276};
inline constexpr SyncMessage kRetryIgnoredInServerMode{msg::kSyncRetryIgnoredInServerMode, 1361};
inline constexpr SyncMessage kNewPasswordMissing{msg::kSyncNewPasswordMissing, 1083};
inline constexpr SyncMessage kScriptedTransactional{msg::kSyncScriptedTransactional, 1151};
inline constexpr SyncMessage kScriptedIncrement{msg::kSyncScriptedIncrement, 1150};
inline constexpr SyncMessage kBadAuthParms{msg::kSyncOutOfMemory, 1394};
inline constexpr SyncMessage kCannotCreateUploadCopy{msg::kSyncCannotCreateUploadCopy, 1423};
inline constexpr SyncMessage kBadLockTables{msg::kSyncBadLockTables, 1115};
inline constexpr SyncMessage kOptionRetired{msg::kSyncOptionRetired, 1168};
inline constexpr SyncMessage kDownloadBufferRetired{msg::kSyncDownloadBufferRetired, 1134};
inline constexpr SyncMessage kSiteScriptRetired{msg::kSyncSiteScriptRetired, 1114};
inline constexpr SyncMessage kContinueUploadOnly{msg::kSyncContinueUploadOnly, 1137};
inline constexpr SyncMessage kContinueAcknowledged{msg::kSyncContinueAcknowledged, 1135};
inline constexpr SyncMessage kDownloadReadSizeCut{msg::kSyncDownloadReadSizeCut, 1130};
// An unreadable size or count among the extended options; recorded under the number of its kind.
inline constexpr SyncMessage kBadExtendedValue{msg::kSyncBadExtendedValue, 1115};

}  // namespace admintool::sync::opt_msg
