// The messages of the protocol layer, in one place. Each goes to the message hub of the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bytes.h"

namespace admintool::sync::reports {

// Silences every report but the trace on the calling thread while it lives: the liveness thread
// ends quietly, and leaves the reports to the worker.
class QuietThread {
 public:
  QuietThread();
  ~QuietThread();
  QuietThread(const QuietThread&) = delete;
  QuietThread& operator=(const QuietThread&) = delete;
};
bool Silenced();

// A command could not be written whole.
void CommandWriteFailed();
// The framing of a response is broken.
void ChunkNotFirst(uint32_t index, uint16_t handle);
void ChunkOfOtherHandle(uint16_t current, uint16_t next);
void ChunkIndexGap(uint32_t next_index, uint16_t handle, uint32_t expected_index);
void ChunkBeforeEnd(uint16_t next_handle, uint16_t current_handle, uint32_t current_index);
void RestartedChunkMismatch(uint32_t index, uint16_t handle, uint32_t id, uint32_t wanted_index,
                            uint16_t wanted_handle, uint32_t wanted_id);
void ShortRead(size_t requested, size_t received);
// A response that cannot be what it claims: a field out of its bounds.
void MalformedResponse();
void LivenessThreadNotStarted();

// What verbose logging shows of the commands sent.
void ProtocolBitsInUse(uint64_t bits);
void UploadUser(std::string_view user);
void UploadScriptVersion(std::string_view version);
void UploadRemoteId(std::string_view remote_id);
void FirstSynchronization(std::string_view publication);
void RowFormat(uint16_t timestamp_precision);
void TableSent(std::string_view table);
void ColumnSent(std::string_view domain, std::string_view column, std::string_view size,
                bool nullable, bool primary);
void TablesInOrder(std::string_view tables);
void TableDataStarts();

// The protocol trace: a chunk header sent, and bytes sent or received in lines of 16.
void TraceSentHeader(uint16_t handle, uint8_t flags, const char* command);
void TraceBytes(std::string_view prefix, ByteView bytes);

}  // namespace admintool::sync::reports
