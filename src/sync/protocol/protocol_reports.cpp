#include "sync/protocol/protocol_reports.h"

#include <cstdio>
#include <string>

#include "messages/sync.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync::reports {
namespace {

constexpr uint32_t kTraceMessage = 9999;
constexpr size_t kTraceBytesPerLine = 16;

thread_local bool quiet_thread = false;

template <typename... Args>
void Error(uint32_t text, uint32_t number, const Args&... args) {
  if (!quiet_thread) SyncError::GetSyncError()->GeneralErrorMsg(text, number, args...);
}

}  // namespace

QuietThread::QuietThread() { quiet_thread = true; }
QuietThread::~QuietThread() { quiet_thread = false; }
bool Silenced() { return quiet_thread; }

void CommandWriteFailed() { Error(msg::kSyncCommandWriteFailed, 1054); }

void ChunkNotFirst(uint32_t index, uint16_t handle) {
  Error(msg::kSyncChunkNotFirst, 1312, index, handle);
}

void ChunkOfOtherHandle(uint16_t current, uint16_t next) {
  Error(msg::kSyncChunkOtherHandle, 1310, current, next);
}

void ChunkIndexGap(uint32_t next_index, uint16_t handle, uint32_t expected_index) {
  Error(msg::kSyncChunkIndexGap, 1311, next_index, handle, expected_index);
}

void ChunkBeforeEnd(uint16_t next_handle, uint16_t current_handle, uint32_t current_index) {
  Error(msg::kSyncChunkBeforeEnd, 1313, next_handle, current_handle, current_index);
}

void RestartedChunkMismatch(uint32_t index, uint16_t handle, uint32_t id, uint32_t wanted_index,
                            uint16_t wanted_handle, uint32_t wanted_id) {
  Error(msg::kSyncRestartMismatch, 1314, index, handle, id, wanted_index, wanted_handle, wanted_id);
}

void ShortRead(size_t requested, size_t received) {
  Error(msg::kSyncShortRead, 1161, requested, received);
}

void MalformedResponse() { Error(msg::kSyncMalformedResponse, 1015); }

void LivenessThreadNotStarted() {
  SyncOutput::OutputMsgByID(DMT_WARNING, 1320, msg::kSyncLivenessNotStarted);
}

void TraceSentHeader(uint16_t handle, uint8_t flags, const char* command) {
  SyncOutput::OutputMsg(DMT_LOG, kTraceMessage, "SEND HDL: %1!d! FLAGS: %2!d! CMD: %3", handle,
                        flags, command);
}

void TraceBytes(std::string_view prefix, ByteView bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (size_t start = 0; start < bytes.size(); start += kTraceBytesPerLine) {
    std::string line(prefix);
    for (const uint8_t byte :
         bytes.subspan(start, std::min(kTraceBytesPerLine, bytes.size() - start))) {
      line += kDigits[byte >> 4];
      line += kDigits[byte & 0xF];
      line += ' ';
    }
    line += " ----";
    SyncOutput::OutputMsg(DMT_LOG, kTraceMessage, "%1", line);
  }
}

}  // namespace admintool::sync::reports

namespace admintool::sync::reports {
namespace {

template <typename... Args>
void Log(uint32_t number, uint32_t text, const Args&... args) {
  SyncOutput::OutputMsgByID(DMT_LOG, number, text, args...);
}

}  // namespace

void ProtocolBitsInUse(uint64_t bits) {
  char hex[2 + 16 + 1];
  std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(bits));
  Log(1445, msg::kSyncProtocolBits, hex);
}
void UploadUser(std::string_view user) { Log(1028, msg::kSyncUploadUser, user); }
void UploadScriptVersion(std::string_view version) {
  Log(1029, msg::kSyncUploadScriptVersion, version);
}
void UploadRemoteId(std::string_view remote_id) { Log(1309, msg::kSyncUploadRemoteId, remote_id); }
void FirstSynchronization(std::string_view publication) {
  Log(1218, msg::kSyncFirstSynchronization, publication);
}
void RowFormat(uint16_t timestamp_precision) {
  Log(1026, msg::kSyncRowFormat, timestamp_precision);
}
void TableSent(std::string_view table) { Log(1031, msg::kSyncTableSent, table); }
void ColumnSent(std::string_view domain, std::string_view column, std::string_view size,
                bool nullable, bool primary) {
  char padded[64];
  std::snprintf(padded, sizeof padded, "%-16.*s", static_cast<int>(domain.size()), domain.data());
  Log(1033, msg::kSyncColumnSent, std::string_view(padded), column, size,
      nullable ? " NULL" : " NOT NULL", primary ? " PRIMARY KEY" : "");
}
void TablesInOrder(std::string_view tables) { Log(1032, msg::kSyncTablesInOrder, tables); }
void TableDataStarts() { Log(1034, msg::kSyncTableDataStarts); }

}  // namespace admintool::sync::reports
