// One sender for each command the client sends. Each builds the command, writes its payload and
// the last chunk, and queues the response it expects, handing the queue entry back through `resp`
// so that the caller can attach a handler. Each returns false after the failure was reported; a
// command that is not due (no new password, no authentication parameters, no progress to send)
// succeeds with nothing written and `resp` null.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/bytes.h"
#include "sync/local/definitions/sync_info.h"
#include "sync/local/options/run_options.h"
#include "sync/protocol/responses/expected_responses.h"
#include "sync/protocol/wire/command.h"

namespace admintool::sync {

class LivenessSyncStream;

// The client's version and build, which the hello and the user-agent text carry.
inline constexpr uint8_t kClientMajorVersion = 16;
inline constexpr uint16_t kClientBuild = 428;
inline constexpr const char* kClientUserAgent = "DBTVSync/16.0.0.428";

// The service bits of the hello for the run's options.
uint32_t HelloServiceBits(const DbsyncStartupCmd& startup);

// What the progress command says and the server compares.
struct ProgressReport {
  bool first_synchronization = false;  // of every subscription of the upload
  bool retry_remote_ahead = false;
  bool retry_remote_behind = false;
};

// Where the text of the upload error log comes from.
struct ErrorLogSource {
  const char* path = nullptr;  // null: no message log file
  uint64_t start_size = 0;     // its length when the run started
  uint32_t send_limit = 0;     // the most that is sent
  uint32_t charset_id = 0;     // of the operating system's character set
};

class ProtocolSender {
 public:
  ProtocolSender(LivenessSyncStream* stream, ProtocolOwner* owner, ExpectedResponses* queue);

  bool sendHello(ResponseQueueItem** resp, uint64_t protocol_bits, std::string_view charset,
                 uint32_t service_bits, bool ver_check = false);
  bool sendSetTimeOut(ResponseQueueItem** resp, uint16_t seconds);
  bool sendUserInfo(ResponseQueueItem** resp, std::string_view user,
                    std::string_view script_version, std::string_view remote_id,
                    const char* password);
  bool sendChangePassword(ResponseQueueItem** resp, const char* new_password);
  bool sendSetAuthParms(ResponseQueueItem** resp, std::span<const std::string_view> parms);
  bool sendSubs(ResponseQueueItem** resp, std::span<const SyssyncRow* const> upload,
                std::span<const SyssyncRow* const> check);
  // `explicit_progress_sent` receives whether the progress values went out.
  bool sendSubsProgress(ResponseQueueItem** resp, const ProgressReport& report,
                        std::span<const SyssyncRow* const> upload,
                        std::span<const SyssyncRow* const> check, bool* explicit_progress_sent);
  bool sendExplicitSubsLDT(ResponseQueueItem** resp, std::span<const SyssyncRow* const> upload);
  bool sendRowpackFormat(ResponseQueueItem** resp, uint16_t timestamp_precision);
  // The tables in the sorter's order; `subscription_count` bits of membership each.
  bool sendTables(ResponseQueueItem** resp, TableSortBase& sorter, uint16_t subscription_count);
  bool sendSchemaDigest(ResponseQueueItem** resp, TableSortBase& sorter,
                        uint16_t subscription_count);
  bool sendEndTransaction(ResponseQueueItem** resp, uint64_t max_log_offset);
  bool sendDoGenDownload(ResponseQueueItem** resp, bool send_download_ack);
  bool sendNackDownload(ResponseQueueItem** resp, int32_t sql_code);
  // Both mark the stream read-only first.
  bool sendGoodbye(ResponseQueueItem** resp);
  bool sendAbort(ResponseQueueItem** resp);
  bool sendUploadErrorLog(ResponseQueueItem** resp, const ErrorLogSource& log);
  bool sendRestartConnection(ResponseQueueItem** resp, ByteView reconnect_id, uint16_t handle,
                             uint32_t next_chunk, uint16_t bytes_received);
  // Commands without payload: TVCMD_START_TRANSACTION, TVCMD_CACHED_TABLE_DATA,
  // TVCMD_START_ACTIONS, TVCMD_DO_APPLY_UPLOAD, TVCMD_RECONNECT_ID, TVCMD_FLUSH,
  // TVCMD_DO_GET_DOWNLOAD_FILE_INFO, TVCMD_END_ACTIONS, TVCMD_ACK_DOWNLOAD and
  // TVCMD_CHECK_SUB_OFFSETS.
  bool sendEmpty(ResponseQueueItem** resp, TVProtocolCmdId id);
  // A NOOP under the next NOOP handle; nothing is queued.
  bool sendNoop(uint16_t* handle);

  // The table data, written row by row between start and done.
  bool startRPTableData();
  bool writeRPTableData(ByteView bytes);
  bool doneRPTableData(ResponseQueueItem** resp);

  // The TVCMD_TABLES payload into any command (a hash-only one for the digest).
  bool doSendTables(TVProtocolCommand& command, TableSortBase& sorter, uint16_t subscription_count);

 private:
  int rawFile() const { return _owner->GetRawOutputFile(); }
  bool finish(TVProtocolCommand& command, ResponseQueueItem** resp);
  bool verboseUpload() const;

  LivenessSyncStream* _stream;
  ProtocolOwner* _owner;
  ExpectedResponses* _queue;
  std::unique_ptr<TVProtocolCommand> _tableDataCmd;
};

}  // namespace admintool::sync
