// The message numbers that SyncDB records with its reports, and the way it sends messages.
#pragma once

#include <cstdint>

#include "messages/sync.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync::dbmsg {

inline constexpr uint32_t kConnecting = 1000;
inline constexpr uint32_t kErrorConnOpening = 1016;
inline constexpr uint32_t kErrorConnClosed = 1017;
inline constexpr uint32_t kDisconnected = 1037;
inline constexpr uint32_t kRiRowsDeleted = 1095;
inline constexpr uint32_t kTableUnlockable = 1100;
inline constexpr uint32_t kScriptColumnCount = 1145;
inline constexpr uint32_t kScriptNoRowMemory = 1146;
inline constexpr uint32_t kScriptNoResultSet = 1155;
inline constexpr uint32_t kClientStartFailed = 1162;
inline constexpr uint32_t kParmsBad = 1163;
inline constexpr uint32_t kServerVersion = 1195;
inline constexpr uint32_t kCapability = 1196;
inline constexpr uint32_t kScriptVersionsDiffer = 1199;
inline constexpr uint32_t kSchemaChangeActive = 1205;
inline constexpr uint32_t kBackgroundRolledBack = 1227;
inline constexpr uint32_t kAnalyticStore = 1230;
inline constexpr uint32_t kRemoteIdUnreadable = 1296;
inline constexpr uint32_t kRemoteIdUnstored = 1297;
inline constexpr uint32_t kFileUnknown = 1298;
inline constexpr uint32_t kSqlFailed = 1401;
inline constexpr uint32_t kConnectFailed = 1403;
inline constexpr uint32_t kCharsetUnknown = 1404;
inline constexpr uint32_t kTimestampSettings = 1405;
inline constexpr uint32_t kDefinitionsUnloadable = 1406;
inline constexpr uint32_t kRiDeleteStatement = 1420;
inline constexpr uint32_t kProgressUnstored = 1435;
inline constexpr uint32_t kDownloadTimeUnstored = 1436;
inline constexpr uint32_t kLogSentUnstored = 1437;

}  // namespace admintool::sync::dbmsg
