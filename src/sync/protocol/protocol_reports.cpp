#include "sync/protocol/protocol_reports.h"

#include <string>

#include "messages/sync.h"
#include "sync/client/sync_error.h"
#include "sync/client/sync_output.h"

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
