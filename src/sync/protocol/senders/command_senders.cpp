#include "sync/protocol/senders/command_senders.h"

#include <fcntl.h>

#include <algorithm>
#include <bit>
#include <string>

#include "base/files/posix_io.h"
#include "base/files/unique_fd.h"
#include "sync/protocol/protocol_reports.h"
#include "sync/protocol/senders/table_schema.h"
#include "sync/protocol/wire/liveness_stream.h"
#include "sync/upload/selection/upload_selection.h"

namespace admintool::sync {
namespace {

constexpr uint8_t kHelloFormat = 2;
constexpr uint8_t kProbeHello = 10;
constexpr uint8_t kOrdinaryHello = 1;
constexpr uint32_t kServiceBits = 0x11;
constexpr uint32_t kServiceBitToServerMax = 0x1000;
constexpr uint32_t kServiceBitToServerBoth = 0x2000;
constexpr uint8_t kRowpackFormat = 2;
constexpr uint8_t kProgressGiven = 0x01;
constexpr uint8_t kProgressRemoteAhead = 0x02;
constexpr uint8_t kProgressRemoteBehind = 0x04;
constexpr uint32_t kAbortCode = 100;
constexpr uint16_t kAbortKind = 1;
constexpr std::string_view kAbortText = "Dbtvsync error";

a_timestamp AsTimestamp(const SQLDATETIME& time) {
  return timetotimestamp(std::bit_cast<datetime>(time));
}

bool WriteTimestamp(TVProtocolCommand& command, const a_timestamp& stamp) {
  return command.WriteUint32(stamp.date) && command.WriteUint32(stamp.seconds);
}

}  // namespace

uint32_t HelloServiceBits(const DbsyncStartupCmd& startup) {
  if (startup.protocol_add_serv_bit_to_serv_both) {
    return kServiceBits | kServiceBitToServerMax | kServiceBitToServerBoth;
  }
  return startup.protocol_add_serv_bit_to_serv_max ? kServiceBits | kServiceBitToServerMax
                                                   : kServiceBits;
}

ProtocolSender::ProtocolSender(LivenessSyncStream* stream, ProtocolOwner* owner,
                               ExpectedResponses* queue)
    : _stream(stream), _owner(owner), _queue(queue) {}

bool ProtocolSender::verboseUpload() const { return _owner->GetVerbosity().upload; }

bool ProtocolSender::finish(TVProtocolCommand& command, ResponseQueueItem** resp) {
  if (resp != nullptr) *resp = nullptr;
  if (!command.Send()) return false;
  ResponseQueueItem* item = _queue->Expect(command.GetCmdId(), command.GetHandle());
  if (resp != nullptr) *resp = item;
  return item != nullptr;
}

bool ProtocolSender::sendEmpty(ResponseQueueItem** resp, TVProtocolCmdId id) {
  TVProtocolCommand command(_stream, _owner, rawFile());
  command.SetCmd(id);
  return finish(command, resp);
}

bool ProtocolSender::sendHello(ResponseQueueItem** resp, uint64_t protocol_bits,
                               std::string_view charset, uint32_t service_bits, bool ver_check) {
  const VerbosityInfo& verbosity = _owner->GetVerbosity();
  if (verbosity.upload || verbosity.download) reports::ProtocolBitsInUse(protocol_bits);
  TVProtocolCommand command(_stream, _owner, rawFile());
  command.SetCmd(TVCMD_HELLO3);
  return command.WriteUint64(protocol_bits) && command.WriteUint8(kHelloFormat) &&
         command.WriteUint8(kClientMajorVersion) && command.WriteUint8(0) &&
         command.WriteUint8(0) && command.WriteUint16(kClientBuild) &&
         command.WriteVSmallStr(charset) && command.WriteUint32(service_bits) &&
         command.WriteUint8(ver_check ? kProbeHello : kOrdinaryHello) && finish(command, resp);
}

bool ProtocolSender::sendSetTimeOut(ResponseQueueItem** resp, uint16_t seconds) {
  TVProtocolCommand command(_stream, _owner, rawFile());
  command.SetCmd(TVCMD_SET_TIMEOUT);
  return command.WriteUint16(seconds) && finish(command, resp);
}

bool ProtocolSender::sendUserInfo(ResponseQueueItem** resp, std::string_view user,
                                  std::string_view script_version, std::string_view remote_id,
                                  const char* password) {
  if (verboseUpload()) {
    reports::UploadUser(user);
    reports::UploadScriptVersion(script_version);
    reports::UploadRemoteId(remote_id);
  }
  TVProtocolCommand command(_stream, _owner, rawFile());
  command.SetCmd(TVCMD_USER_INFO);
  return command.WriteSmallStr(user) && command.WriteSmallStr(script_version) &&
         command.WriteSmallStr(remote_id) &&
         command.WritePassword(password != nullptr ? password : "") && finish(command, resp);
}

bool ProtocolSender::sendChangePassword(ResponseQueueItem** resp, const char* new_password) {
  if (resp != nullptr) *resp = nullptr;
  if (new_password == nullptr) return true;
  TVProtocolCommand command(_stream, _owner, rawFile());
  command.SetCmd(TVCMD_CHANGE_PASS);
  return command.WritePassword(new_password) && finish(command, resp);
}

bool ProtocolSender::sendSetAuthParms(ResponseQueueItem** resp,
                                      std::span<const std::string_view> parms) {
  if (resp != nullptr) *resp = nullptr;
  if (parms.empty()) return true;
  TVProtocolCommand command(_stream, _owner, rawFile());
  command.SetCmd(TVCMD_SET_AUTH_PARMS);
  for (const std::string_view parm : parms) {
    if (!command.WritePassword(parm)) return false;
  }
  return finish(command, resp);
}

bool ProtocolSender::sendSubs(ResponseQueueItem** resp, std::span<const SyssyncRow* const> upload,
                              std::span<const SyssyncRow* const> check) {
  if (upload.size() > UINT16_MAX) return false;
  TVProtocolCommand command(_stream, _owner, rawFile());
  command.SetCmd(TVCMD_SUBS);
  bool ok = command.WriteUint16(static_cast<uint16_t>(upload.size()));
  for (const auto rows : {upload, check}) {
    for (const SyssyncRow* row : rows) {
      ok = ok && command.WriteUint32(row->_syncId) &&
           command.WriteSmallStr(row->_pubName != nullptr ? row->_pubName : "");
    }
  }
  return ok && finish(command, resp);
}

bool ProtocolSender::sendSubsProgress(ResponseQueueItem** resp, const ProgressReport& report,
                                      std::span<const SyssyncRow* const> upload,
                                      std::span<const SyssyncRow* const> check,
                                      bool* explicit_progress_sent) {
  if (resp != nullptr) *resp = nullptr;
  *explicit_progress_sent = !report.first_synchronization;
  if (verboseUpload()) {
    for (const SyssyncRow* row : upload) {
      UploadSelection::printPublicationInfo(*row, false);
      if (report.first_synchronization) {
        reports::FirstSynchronization(row->_pubName != nullptr ? row->_pubName : "");
      }
    }
  }
  if (report.retry_remote_ahead && report.retry_remote_behind) return true;
  if (report.first_synchronization && check.empty()) return true;

  const uint8_t flags = (report.first_synchronization ? 0 : kProgressGiven) |
                        (report.retry_remote_ahead ? kProgressRemoteAhead : 0) |
                        (report.retry_remote_behind ? kProgressRemoteBehind : 0);
  TVProtocolCommand command(_stream, _owner, rawFile());
  command.SetCmd(TVCMD_SUBS_PROGRESS);
  bool ok = command.WriteFlags8(flags);
  // The upload's own progress only with flag bit 0; the check subscriptions' always, since the
  // server compares them also on a first synchronization.
  if ((flags & kProgressGiven) != 0) {
    for (const SyssyncRow* row : upload) ok = ok && command.WriteUint64(row->_progress);
  }
  for (const SyssyncRow* row : check) ok = ok && command.WriteUint64(row->_progress);
  return ok && finish(command, resp);
}

bool ProtocolSender::sendExplicitSubsLDT(ResponseQueueItem** resp,
                                         std::span<const SyssyncRow* const> upload) {
  TVProtocolCommand command(_stream, _owner, rawFile());
  command.SetCmd(TVCMD_EXPLICIT_SUBS_LDT);
  for (const SyssyncRow* row : upload) {
    if (!WriteTimestamp(command, AsTimestamp(row->_lastDownloadTime))) return false;
  }
  return finish(command, resp);
}

bool ProtocolSender::sendRowpackFormat(ResponseQueueItem** resp, uint16_t timestamp_precision) {
  if (verboseUpload()) reports::RowFormat(timestamp_precision);
  TVProtocolCommand command(_stream, _owner, rawFile());
  command.SetCmd(TVCMD_ROWPACK_FORMAT);
  return command.WriteUint8(kRowpackFormat) && command.WriteUint16(timestamp_precision) &&
         finish(command, resp);
}

bool ProtocolSender::doSendTables(TVProtocolCommand& command, TableSortBase& sorter,
                                  uint16_t subscription_count) {
  const bool verbose = verboseUpload();
  std::string names;
  for (TableSort_Table* table = sorter.GetFirstTable(); table != nullptr;
       table = sorter.GetNextTable()) {
    const auto* article = static_cast<const Article*>(table->_article);
    if (article == nullptr) continue;  // a table outside the synchronization
    if (verbose) {
      reports::TableSent(article->GetTableName());
      if (!names.empty()) names += ',';
      names += article->GetTableName();
    }
    if (!WriteTableSchema(command, *article, sorter.GetMembershipBits(table->_index),
                          subscription_count, verbose)) {
      return false;
    }
  }
  if (verbose) reports::TablesInOrder(names);
  return true;
}

bool ProtocolSender::sendTables(ResponseQueueItem** resp, TableSortBase& sorter,
                                uint16_t subscription_count) {
  TVProtocolCommand command(_stream, _owner, rawFile());
  command.SetCmd(TVCMD_TABLES);
  return doSendTables(command, sorter, subscription_count) && finish(command, resp);
}

bool ProtocolSender::sendSchemaDigest(ResponseQueueItem** resp, TableSortBase& sorter,
                                      uint16_t subscription_count) {
  uint8_t digest[kMd5DigestSize];
  {
    TVProtocolCommand hash(nullptr, _owner, -1, /*hash_only=*/true);
    if (!doSendTables(hash, sorter, subscription_count)) return false;
    hash.GetHashVal(digest);
  }
  TVProtocolCommand command(_stream, _owner, rawFile());
  command.SetCmd(TVCMD_SCHEMA_DIGEST);
  return command.WriteRawData(digest) && finish(command, resp);
}

bool ProtocolSender::sendEndTransaction(ResponseQueueItem** resp, uint64_t max_log_offset) {
  TVProtocolCommand command(_stream, _owner, rawFile());
  command.SetCmd(TVCMD_END_TRANSACTION);
  return command.WriteUint64(max_log_offset) && finish(command, resp);
}

bool ProtocolSender::sendDoGenDownload(ResponseQueueItem** resp, bool send_download_ack) {
  TVProtocolCommand command(_stream, _owner, rawFile());
  command.SetCmd(TVCMD_DO_GENERATE_DOWNLOAD);
  return command.WriteUint8(send_download_ack ? 1 : 0) && finish(command, resp);
}

bool ProtocolSender::sendNackDownload(ResponseQueueItem** resp, int32_t sql_code) {
  TVProtocolCommand command(_stream, _owner, rawFile());
  command.SetCmd(TVCMD_NACK_DOWNLOAD);
  return command.WriteInt32(sql_code) && finish(command, resp);
}

bool ProtocolSender::sendGoodbye(ResponseQueueItem** resp) {
  _stream->SetReadOnly();
  return sendEmpty(resp, TVCMD_GOODBYE);
}

bool ProtocolSender::sendAbort(ResponseQueueItem** resp) {
  _stream->SetReadOnly();
  TVProtocolCommand command(_stream, _owner, rawFile());
  command.SetCmd(TVCMD_ABORT);
  return command.WriteUint32(kAbortCode) && command.WriteUint16(kAbortKind) &&
         command.WriteSmallStr(kAbortText) && finish(command, resp);
}

bool ProtocolSender::sendUploadErrorLog(ResponseQueueItem** resp, const ErrorLogSource& log) {
  if (resp != nullptr) *resp = nullptr;
  if (log.path == nullptr) return true;
  const UniqueFd file(_posix_open(log.path, O_RDONLY | O_CLOEXEC));
  if (!file) return true;
  const int64_t length = _posix_lseek(file.get(), 0, SEEK_END);
  if (length < 0 || static_cast<uint64_t>(length) < log.start_size) return false;
  const uint64_t written = static_cast<uint64_t>(length) - log.start_size;
  const uint64_t start = written > log.send_limit ? length - log.send_limit : log.start_size;
  const uint64_t count = static_cast<uint64_t>(length) - start;
  if (count > UINT32_MAX || _posix_lseek(file.get(), static_cast<int64_t>(start), SEEK_SET) < 0) {
    return false;
  }
  TVProtocolCommand command(_stream, _owner, rawFile());
  command.SetCmd(TVCMD_UPLOAD_ERROR_LOG);
  return command.WriteUint32(log.charset_id) &&
         command.WriteString(file.get(), static_cast<uint32_t>(count)) && finish(command, resp);
}

bool ProtocolSender::sendRestartConnection(ResponseQueueItem** resp, ByteView reconnect_id,
                                           uint16_t handle, uint32_t next_chunk,
                                           uint16_t bytes_received) {
  TVProtocolCommand command(_stream, _owner, rawFile());
  command.SetCmd(TVCMD_RESTART_CONNECTION);
  return command.WriteSmallBinary(reconnect_id) && command.WriteUint16(handle) &&
         command.WriteUint32(next_chunk) && command.WriteUint16(bytes_received) &&
         finish(command, resp);
}

bool ProtocolSender::sendNoop(uint16_t* handle) {
  TVProtocolCommand command(_stream, _owner, rawFile());
  command.SetCmd(TVCMD_NOOP, /*special_handle=*/true);
  *handle = command.GetHandle();
  return command.Send();
}

bool ProtocolSender::startRPTableData() {
  reports::TableDataStarts();
  _tableDataCmd = std::make_unique<TVProtocolCommand>(_stream, _owner, rawFile());
  _tableDataCmd->SetCmd(TVCMD_ROWPACK_TABLE_DATA);
  return true;
}

bool ProtocolSender::writeRPTableData(ByteView bytes) {
  return _tableDataCmd != nullptr && _tableDataCmd->WriteRawData(bytes);
}

bool ProtocolSender::doneRPTableData(ResponseQueueItem** resp) {
  if (resp != nullptr) *resp = nullptr;
  if (_tableDataCmd == nullptr) return false;
  const bool ok = finish(*_tableDataCmd, resp);
  _tableDataCmd.reset();
  return ok;
}

}  // namespace admintool::sync
