#include "sync/protocol/responses/response_payloads.h"

#include "sync/protocol/protocol_reports.h"

namespace admintool::sync {
namespace {

bool ReadTimestamp(TVResponseReader& reader, a_timestamp* stamp) {
  return reader.ReadUint32(&stamp->date) && reader.ReadUint32(&stamp->seconds);
}

bool ReadText(TVResponseReader& reader, size_t length, std::string* text) {
  text->resize(length);
  return reader.ReadSmallStr(text->data(), length);
}

bool Refuse() {
  reports::MalformedResponse();
  return false;
}

bool ReadProgress(TVResponseReader& reader, size_t count,
                  std::vector<std::optional<uint64_t>>* values) {
  values->clear();
  for (size_t i = 0; i < count; ++i) {
    uint64_t value = 0;
    if (!reader.ReadUint64(&value)) return false;
    values->push_back(value == kNoProgress ? std::nullopt : std::optional(value));
  }
  return true;
}

}  // namespace

bool ReadServerMessage(TVResponseReader& reader, ServerMessage* message) {
  uint16_t length = 0;
  return reader.ReadInt32(&message->code) && reader.ReadSmallStrLen(&length) &&
         ReadText(reader, length, &message->text);
}

bool ReadServerInfo(TVResponseReader& reader, ServerInfo* info) {
  uint32_t unused = 0;
  return reader.ReadUint64(&info->supported_bits) && reader.ReadUint64(&info->required_bits) &&
         reader.ReadUint8(&info->major) && reader.ReadUint8(&info->minor) &&
         reader.ReadUint8(&info->patch) && reader.ReadUint16(&info->build) &&
         reader.ReadUint32(&unused);
}

bool ReadTimeout(TVResponseReader& reader, uint16_t* seconds) { return reader.ReadUint16(seconds); }

bool ReadAuthResult(TVResponseReader& reader, TVResponseId id, AuthResult* result) {
  result->info.clear();
  if (!reader.ReadUint16(&result->status)) return false;
  if (id != TVRESP_AUTH2) {
    uint16_t value = 0;
    if (!reader.ReadUint16(&value)) return false;
    result->value = value;
    return true;
  }
  uint32_t length = 0;
  if (!reader.ReadUint32(&result->value) || !reader.ReadStringLen(&length)) return false;
  if (length > kMaxAuthInfo) return Refuse();
  result->info.resize(length);
  return length == 0 || reader.ReadStringPiece(result->info.data(), length);
}

bool ReadSubscriptionMismatch(TVResponseReader& reader, bool explicit_progress_sent,
                              size_t upload_count, size_t check_count,
                              SubscriptionMismatch* mismatch) {
  mismatch->upload.clear();
  return (!explicit_progress_sent || ReadProgress(reader, upload_count, &mismatch->upload)) &&
         ReadProgress(reader, check_count, &mismatch->check);
}

bool ReadReconnectId(TVResponseReader& reader, std::vector<uint8_t>* id) {
  uint16_t length = 0;
  if (!reader.ReadSmallBinaryLen(&length)) return false;
  if (length > kMaxReconnectId) return Refuse();
  id->resize(length);
  return reader.ReadSmallBinary(id->data(), length);
}

bool ReadUploadResult(TVResponseReader& reader, size_t subscription_count, UploadResult* result) {
  uint16_t count = 0;
  if (!reader.ReadFlags8(&result->flags) || !ReadTimestamp(reader, &result->last_upload) ||
      !reader.ReadUint16(&count)) {
    return false;
  }
  if (count != subscription_count) return Refuse();
  result->generations.resize(count);
  for (int32_t& generation : result->generations) {
    if (!reader.ReadInt32(&generation)) return false;
  }
  return true;
}

bool ReadDownloadHeader(TVResponseReader& reader, DownloadHeader* header) {
  return ReadTimestamp(reader, &header->next_last_download) &&
         reader.ReadUint32(&header->largest_row) && reader.ReadUint64(&header->row_count);
}

bool ReadDownloadFileInfo(TVResponseReader& reader, size_t subscription_count,
                          DownloadFileInfo* info) {
  uint16_t count = 0;
  if (!ReadTimestamp(reader, &info->last_download) || !ReadTimestamp(reader, &info->last_upload) ||
      !reader.ReadUint16(&count)) {
    return false;
  }
  if (count != subscription_count) return Refuse();
  info->generations.resize(count);
  for (uint32_t& generation : info->generations) {
    if (!reader.ReadUint32(&generation)) return false;
  }
  return true;
}

bool ReadRestartAnswer(TVResponseReader& reader, RestartAnswer* answer) {
  return reader.ReadUint16(&answer->handle) && reader.ReadUint32(&answer->value);
}

}  // namespace admintool::sync
