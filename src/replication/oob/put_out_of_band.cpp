// Sending the agent's own output log to the consolidated database, and passing on those of others.
#include <fcntl.h>

#include "base/files/unique_fd.h"
#include "base/text/ascii.h"
#include "config/options/value_parsers.h"
#include "locale/messages/output.h"
#include "messages/replication.h"
#include "replication/message/format.h"
#include "replication/oob/out_of_band.h"

namespace admintool {
namespace {

constexpr uint32_t kDefaultSendLimit = 5120;
constexpr uint32_t kSmallestSendLimit = 50;
constexpr size_t kShortenStep = 500;
constexpr char kSendNow[] = "output_log_send_now";

bool IsYes(std::string_view value) { return EqualsIgnoreCase(value, "YES"); }

std::string PathEntry(std::string_view name) {
  return HexField(name.size(), 4) + std::string(name);
}

// Drops up to and including the first line feed, if one stands before the last two characters.
void StartAtLine(std::string_view& text) {
  const size_t feed = text.find('\n');
  if (feed != std::string_view::npos && text.size() >= 2 && feed < text.size() - 2) {
    text.remove_prefix(feed + 1);
  }
}

// Appends as much of the end of `log` as the message takes, from a line start, shortening it from
// the front. A tail read from a file may begin inside a line; a relayed log begins at one and is
// kept whole. Gives the bytes appended (0 when nothing fits), or -1 on a failure.
int64_t FitMaxMemLogToMsg(a_message_layer& layer, a_send_message& message, std::string_view log,
                          bool at_line_start) {
  if (!at_line_start) StartAtLine(log);
  for (;;) {
    const std::string text = HexField(log.size(), kLengthDigits) + std::string(log);
    const MSGRET result = layer.MessageAppend(message, OP_CODE_ERR_LOG, text, true);
    if (result == MSG_SUCCESS) return static_cast<int64_t>(log.size());
    if (result != MSG_TOO_LONG) return -1;
    if (log.size() <= kShortenStep) return 0;
    log.remove_prefix(kShortenStep);
    if (const size_t feed = log.find('\n'); feed != std::string_view::npos) {
      log.remove_prefix(feed + 1);
    }
  }
}

bool AppendPath(a_message_layer& layer, a_send_message& message, std::string_view entries) {
  const std::string text = HexField(entries.size(), kLengthDigits) + std::string(entries);
  return layer.MessageAppend(message, OP_CODE_USER_PATH, text, true) == MSG_SUCCESS;
}

std::string SizeText(size_t bytes) {
  return bytes <= 1000 ? std::to_string(bytes) + "b" : std::to_string(bytes / 1000) + "k";
}

}  // namespace

std::unique_ptr<PutOutOfBand> PutOutOfBand::Init(PutOutOfBandSetup setup) {
  std::unique_ptr<PutOutOfBand> put(new PutOutOfBand(std::move(setup)));
  put->settings_ = put->setup_.factory->buildLinkSettings(put->setup_.consolidate_type);
  if (!put->settings_) return nullptr;
  put->send_on_error_ = IsYes(put->settings_->readSetting("output_log_send_on_error"));
  if (put->send_on_error_) MessageByID(put->setup_.msgrtn, msg::kReplOobSendOnError);
  uint32_t limit = kDefaultSendLimit;
  if (!ParseMemoryValue(put->settings_->readSetting("output_log_send_limit"), limit)) {
    limit = kDefaultSendLimit;
  }
  if (limit < kSmallestSendLimit) {
    MessageByID(put->setup_.errorrtn, msg::kReplOobLimitTooSmall);
    return nullptr;
  }
  put->max_send_size_ = std::min(limit, put->setup_.max_msg_len);
  if (!put->Poll()) return nullptr;
  return put;
}

// A store that keeps nothing written would forget the value, and an environment's "YES" would then
// send the log at every poll; the value is held for the run as well.
void PutOutOfBand::SetSendNow(std::string_view value) {
  settings_->writeSetting(kSendNow, value);
  if (!settings_->KeepsWrittenSettings()) settings_->writeVolatileSetting(kSendNow, value);
}

bool PutOutOfBand::Poll() {
  const bool send_now = IsYes(settings_->readSetting(kSendNow));
  const uint32_t errors = setup_.reset_error_count != nullptr ? setup_.reset_error_count() : 0;
  if (errors > 0 && send_on_error_) {
    if (!send_now) SetSendNow("YES");
  } else if (!send_now) {
    return true;
  }
  a_message_layer& layer = *setup_.layer;
  const std::unique_ptr<a_send_message> message = layer.MessageNew(setup_.compression);
  if (!message || !AppendPath(layer, *message, PathEntry(setup_.publisher))) return false;
  std::string tail;
  if (!ReadLogTail(tail)) return false;
  const int64_t appended = FitMaxMemLogToMsg(layer, *message, tail, false);
  if (appended < 0) return false;
  MessageByID(setup_.msgrtn, msg::kReplOobSending, SizeText(static_cast<size_t>(appended)));
  if (!Send(*message, msg::kReplOobSendFailed)) return true;
  SetSendNow("NO");
  if (setup_.reset_error_count != nullptr) setup_.reset_error_count();
  return true;
}

bool PutOutOfBand::ReadLogTail(std::string& tail) const {
  if (setup_.log_file.empty()) return false;
  const UniqueFd file(_posix_open(setup_.log_file, O_RDONLY));
  if (!file) return false;
  const int64_t size = _posix_filelength(file.get());
  if (size < 0) return false;
  const auto take = std::min<uint64_t>(static_cast<uint64_t>(size), max_send_size_);
  tail.resize(take);
  return _posix_pread(file.get(), tail.data(), take, size - static_cast<int64_t>(take)) ==
         static_cast<int64_t>(take);
}

bool PutOutOfBand::Send(a_send_message& message, uint32_t report) {
  const MessageHeader header{
      .revision = static_cast<uint8_t>(setup_.compression < 0 ? message_revision::kPrintable
                                                              : message_revision::kCompressed),
      .message_type = MSG_OOB_MSG};
  const MSGRET sent =
      setup_.layer->MessageSend(setup_.consolidate_id, setup_.consolidate_type,
                                setup_.consolidate_addr, header, message, UINT32_MAX);
  if (sent == MSG_SUCCESS) return true;
  MessageByID(setup_.errorrtn, report);
  return false;
}

bool PutOutOfBand::Relay(std::string_view body) {
  a_message_layer& layer = *setup_.layer;
  const std::unique_ptr<a_send_message> message = layer.MessageNew(setup_.compression);
  bool good = message != nullptr;
  MessageRecord record;
  while (good && !body.empty()) {
    good = NextOutOfBandRecord(body, record);
    if (!good) break;
    if (record.opcode == OP_CODE_USER_PATH) {
      good = AppendPath(layer, *message, PathEntry(setup_.publisher) + record.text);
    } else if (record.opcode == OP_CODE_ERR_LOG) {
      // A relayed message that carries none of the log it was given would arrive as a log.
      good = FitMaxMemLogToMsg(layer, *message, record.text, true) > 0 || record.text.empty();
    }
  }
  if (!good) {
    MessageByID(setup_.errorrtn, msg::kReplOobRelayFailed);
    return false;
  }
  if (!Send(*message, msg::kReplOobRelayFailed)) return false;
  MessageByID(setup_.msgrtn, msg::kReplOobRelayed);
  return true;
}

}  // namespace admintool
