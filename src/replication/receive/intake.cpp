// Intake: one message from a link, checked and queued in its sender's chain, or dropped.
#include <algorithm>

#include "locale/messages/output.h"
#include "messages/replication.h"
#include "messages/unload.h"
#include "replication/oob/out_of_band.h"
#include "replication/receive/apply.h"
#include "replication/receive/receive_side.h"
#include "replication/sql/catalog.h"

namespace admintool {
namespace {

constexpr size_t kMaxUserName = 128;

bool KnownVersion(uint8_t version) {
  return (version >= message_revision::kOldest && version <= 5) ||
         version == message_revision::kCompressed;
}

// Ordered by where the message begins, then by serial; a message equal in both goes last.
void Enqueue(MessageList& messages, a_dbget_msg msg) {
  const auto after = std::ranges::find_if(messages, [&](const a_dbget_msg& queued) {
    return queued.id.prev > msg.id.prev ||
           (queued.id.prev == msg.id.prev && queued.id.serial > msg.id.serial);
  });
  messages.insert(after, std::move(msg));
}

// An out-of-band message is taken only from a remote user, whose name leads its path. Gives
// whether the message is done with; one that could not be written or passed on, or whose sender
// could not be looked up, stays in its link to be read again.
bool HandleOutOfBand(a_dbget_state& state, std::string_view body, int& status) {
  const std::optional<std::vector<std::string>> path = OOBPath(body);
  if (!path || path->empty()) {
    MessageByID(state.warning_rtn, msg::kReplCorruptMessageDropped);
    return true;
  }
  a_user_offsets offsets;
  const an_sql_result sender = SQL_GetUserLogOffsets(*state.sqlconn, path->front(), offsets);
  if (sender == SQL_NO_DATA) {
    MessageByID(state.error_rtn, msg::kNotARemoteUser, path->front());
    return true;
  }
  if (sender == SQL_CONN_DEAD || sender == SQL_OUT_OF_MEMORY) status = kFatalApply;
  if (sender != SQL_SUCCESS) return false;  // reported by the error rule
  MessageByID(state.message_rtn, msg::kReplOobReceived, OOBGetSender(body, kMaxUserName));
  if (state.getoob_state) return state.getoob_state->Write(body);
  if (state.putoob_state != nullptr) return state.putoob_state->Relay(body);
  MessageByID(state.warning_rtn, msg::kReplOobNowhereToGo);
  return true;
}

// A message sent before the latest re-receive request: only its resend requests count. Gives the
// pass's status: a request that could not be passed on fails the pass as a run that could not be
// applied does, and a dead connection ends it with the message left in its link.
int HandleOlder(a_dbget_state& state, a_dbget_user& user, const a_dbget_msg& msg,
                std::string_view content) {
  user.msg_events |= msg.id.prev == user.received ? kOlderContinues : kOlderLeavesGap;
  MessageByID(state.warning_rtn, msg::kReplOlderResend, user.name,
              RedoPosCustomString(msg.id.prev, {.hex_output = state.use_hex_offsets}));
  if (!state.apply) return 0;
  a_redo_pos received = kNoRedoPos;
  const an_sql_result result =
      process_dbget_msg(state, user, *state.sqlconn, msg, content, true, received);
  if (result == SQL_SUCCESS || result == SQL_ROLLBACK) return 0;
  return result == SQL_CONN_DEAD ? kFatalApply : kApplyFailed;
}

// The message's header into `msg`; false when the message is to be dropped (reported).
bool ReadHeader(a_dbget_state& state, std::string_view content, a_dbget_msg& msg) {
  if (content.size() < kMessageHeaderSize) {
    MessageByID(state.warning_rtn, msg::kReplCorruptMessageDropped);
    return false;
  }
  const std::optional<MessageHeader> header = MessageHeader::Parse(content);
  if (!header) {
    MessageByID(state.warning_rtn, msg::kReplCorruptMessageDropped);
    return false;
  }
  if (!KnownVersion(header->revision)) {
    MessageByID(state.error_rtn, msg::kReplBadMessageVersion, header->revision);
    return false;
  }
  msg.msg_version = header->revision;
  msg.type = header->message_type;
  msg.confirm = header->confirm_receive == 0 ? kNoRedoPos : header->confirm_receive;
  msg.id = {header->prev_commit_pos, header->last_commit_pos, header->serial};
  msg.resend = header->resend;
  msg.len = content.size();
  return true;
}

// Gives the pass's status; the message has been queued or dropped.
int Intake(a_dbget_state& state, std::unique_ptr<a_receive_message>& message) {
  std::string_view content;
  if (const MSGRET read = state.msglayer->MessageContent(*message, content)) {
    if (read == MSG_FATAL) return kFatalApply;
    if (read == MSG_CORRUPT) {
      MessageByID(state.warning_rtn, msg::kReplCorruptMessageDropped);
    } else if (read == MSG_TOO_LONG) {
      MessageByID(state.warning_rtn, msg::kReplMessageTooLarge);
    } else {
      MessageErrString(state.warning_rtn, msg::kReplCorruptMessageDropped, read);
    }
    return 0;
  }
  a_dbget_msg msg;
  if (!ReadHeader(state, content, msg)) return 0;
  std::string_view body = content.substr(kMessageHeaderSize);
  if (msg.type == MSG_OOB_MSG) {
    int status = 0;
    if (!HandleOutOfBand(state, body, status)) message.reset();  // released, not deleted
    return status;
  }
  if (msg.type != MSG_OPERATIONS_WITH_COMMIT && msg.type != MSG_OPERATIONS_WITH_NO_COMMIT) return 0;
  if (body.empty()) return 0;
  MessageRecord first;
  if (!next_operation(body, first)) {
    MessageByID(state.error_rtn, msg::kReplCorruptMessage);
    return 0;
  }
  if (first.opcode != OP_CODE_USER || first.text.size() > kMaxUserName) return 0;
  MessageByID(state.message_rtn, msg::kReplReceivedMessage, first.text,
              msgid_to_string(state, msg.resend, msg.id));

  int status = 0;
  a_dbget_user* user = FindUser(state, first.text, status);
  if (user == nullptr) {
    // Unless the sender is no remote user, the message waits in its link until it can be looked up.
    if (status != 0) message.reset();
    return status;
  }
  if (msg.resend > user->rereceive_count) {
    MessageByID(state.error_rtn, msg::kReplResendCountTooHigh, user->name,
                msgid_to_string(state, msg.resend, msg.id));
    user->msg_events |= kNewerResendCount;
    return 0;
  }
  if (msg.resend < user->rereceive_count) return HandleOlder(state, *user, msg, content);
  state.msglayer->MessageUnlock(*message);
  msg.message = std::move(message);
  Enqueue(user->messages, std::move(msg));
  user->patience = state.patience_retry;
  ++state.message_received_count;
  if (!user->processing) {
    auto entry = std::make_unique<a_busy_user>();
    entry->user = user;
    user->processing = true;  // waiting to be dispatched counts as being with one
    const std::lock_guard lock(state.mutex);
    state.pending.push_back(std::move(entry));
  }
  return 0;
}

}  // namespace

a_dbget_user* FindUser(a_dbget_state& state, std::string_view name, int& status) {
  auto& bucket = state.user_table[UserBucket(name)];
  auto at =
      std::ranges::find_if(bucket, [&](const a_dbget_user& user) { return user.name >= name; });
  if (at != bucket.end() && at->name == name) return &*at;

  a_user_offsets offsets;
  const an_sql_result result = SQL_GetUserLogOffsets(*state.sqlconn, name, offsets);
  if (result == SQL_CONN_DEAD || result == SQL_OUT_OF_MEMORY) {
    status = kFatalApply;
    return nullptr;
  }
  if (result == SQL_NO_DATA) {
    MessageByID(state.error_rtn, msg::kNotARemoteUser, name);
    return nullptr;
  }
  if (result != SQL_SUCCESS) {
    status = kApplyFailed;  // reported by the error rule
    return nullptr;
  }
  a_dbget_user& user = *bucket.emplace(at);
  user.name = name;
  user.rereceive_count = offsets.rereceive;
  user.received = offsets.received;
  user.log_sent = offsets.sent;
  user.confirm_sent = offsets.confirm;
  user.patience = state.patience_retry;
  return &user;
}

// A message that cannot be deleted stays in its link, and the pass ends with the link's code, as
// when an applied one cannot be deleted: the run must not look as if the link had been emptied.
int HandleMessage(a_dbget_state& state, std::unique_ptr<a_receive_message> message) {
  if (!state.verbose && !state.apply) return DropMessage(state, std::move(message));
  const int status = Intake(state, message);
  if (!message || status == kFatalApply) return status;
  const MSGRET deleted = DropMessage(state, std::move(message));
  return status != 0 ? status : deleted;
}

}  // namespace admintool
