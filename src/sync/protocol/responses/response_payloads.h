// The payloads of the responses that the client reads field by field. Each reader takes the
// response whose header TVResponseReader::ReadResponse has just read, and fails after a report:
// the reader's own for a cut or broken stream, 8913/1015 for a field outside its bounds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "locale/datetime/date.h"
#include "sync/protocol/wire/response_reader.h"

namespace admintool::sync {

// TVRESP_ERROR and TVRESP_WARNING.
struct ServerMessage {
  int32_t code = 0;
  std::string text;
};
bool ReadServerMessage(TVResponseReader& reader, ServerMessage* message);

// TVRESP_SERV_INFO2.
struct ServerInfo {
  uint64_t supported_bits = 0;
  uint64_t required_bits = 0;
  uint8_t major = 0, minor = 0, patch = 0;
  uint16_t build = 0;
};
bool ReadServerInfo(TVResponseReader& reader, ServerInfo* info);

// TVRESP_TIMEOUT: the liveness time-out in seconds.
bool ReadTimeout(TVResponseReader& reader, uint16_t* seconds);

// TVRESP_AUTH and TVRESP_AUTH2; only the latter has the information text.
inline constexpr uint32_t kMaxAuthInfo = 4096;
struct AuthResult {
  uint16_t status = 0;
  uint32_t value = 0;
  std::string info;
};
bool ReadAuthResult(TVResponseReader& reader, TVResponseId id, AuthResult* result);

// TVRESP_SUB_MISMATCH: the server's progress of each subscription of the upload (only when the
// client sent explicit progress) and of each check subscription. All bits set means no value.
inline constexpr uint64_t kNoProgress = ~uint64_t{0};
struct SubscriptionMismatch {
  std::vector<std::optional<uint64_t>> upload;
  std::vector<std::optional<uint64_t>> check;
};
bool ReadSubscriptionMismatch(TVResponseReader& reader, bool explicit_progress_sent,
                              size_t upload_count, size_t check_count,
                              SubscriptionMismatch* mismatch);

// TVRESP_RECONNECT_ID: at most 16 bytes.
inline constexpr size_t kMaxReconnectId = 16;
bool ReadReconnectId(TVResponseReader& reader, std::vector<uint8_t>* id);

// TVRESP_UPLOAD: one generation number for each of the upload's `subscription_count`
// subscriptions; another count is refused.
struct UploadResult {
  uint8_t flags = 0;
  a_timestamp last_upload;
  std::vector<int32_t> generations;
};
bool ReadUploadResult(TVResponseReader& reader, size_t subscription_count, UploadResult* result);

// The leading fields of TVRESP_ROWPACK_DOWNLOAD; the packed body follows.
struct DownloadHeader {
  a_timestamp next_last_download;
  uint32_t largest_row = 0;
  uint64_t row_count = 0;
};
bool ReadDownloadHeader(TVResponseReader& reader, DownloadHeader* header);

// TVRESP_DOWNLOAD_FILE_INFO, with one generation number for each of `subscription_count`.
struct DownloadFileInfo {
  a_timestamp last_download;
  a_timestamp last_upload;
  std::vector<uint32_t> generations;
};
bool ReadDownloadFileInfo(TVResponseReader& reader, size_t subscription_count,
                          DownloadFileInfo* info);

// TVRESP_RESTART.
struct RestartAnswer {
  uint16_t handle = 0;
  uint32_t value = 0;
};
bool ReadRestartAnswer(TVResponseReader& reader, RestartAnswer* answer);

}  // namespace admintool::sync
