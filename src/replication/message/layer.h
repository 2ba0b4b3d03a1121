// The one place where replication messages meet the message links.
//
// One thread at a time builds and sends; any thread may receive, read and delete, each message
// being with one thread at a time. Every failure but a full message is noted with the MsgFail. The
// layer must outlive its messages.
#pragma once

#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread/mutex.h"
#include "replication/message/link.h"
#include "replication/message/msg_fail.h"
#include "replication/message/send_message.h"

namespace admintool {

class a_message_layer;

struct MessageLayerOptions {
  MSG_CALLBACK error_rtn = nullptr;
  MSG_CALLBACK message_rtn = nullptr;
  MsgFail* msg_fail = nullptr;  // may stay null
  uint32_t max_len = 0;         // of what a link is given; both ends need the same
  size_t max_memory = 0;        // for the contents of received messages
  std::string publisher;
  int compression = 0;  // 0 to 9, or below 0 for the printable form
  bool debug = false;   // shows every message sent
  a_http_msg_info* http = nullptr;
};

// A message that waits in a link. While this object lives the message is not received again;
// destroying it leaves the message there, for a later pass.
class a_receive_message {
 public:
  a_receive_message(a_message_layer& layer, a_message_link& link, HMSG message)
      : layer_(layer), link_(link), message_(message) {}
  a_receive_message(const a_receive_message&) = delete;
  a_receive_message& operator=(const a_receive_message&) = delete;
  ~a_receive_message();

 private:
  friend class a_message_layer;

  a_message_layer& layer_;
  a_message_link& link_;
  HMSG message_;
  bool deleted_ = false;
  std::string content_;  // empty until it is read, and after it is evicted
  std::optional<std::list<a_receive_message*>::iterator> cache_entry_;
};

class a_message_layer {
 public:
  // Loads and starts the links. Null, with the reason reported, when it cannot.
  static std::unique_ptr<a_message_layer> MessageInit(const MessageLayerOptions& options,
                                                      LinkSettingsFactory& factory,
                                                      std::span<const a_link_init> links);
  explicit a_message_layer(const MessageLayerOptions& options);

  bool use_pre60_compress() const { return form_.printable; }

  // ---- Sending ----

  // Null when there is no memory.
  std::unique_ptr<a_send_message> MessageNew(int compression);
  std::unique_ptr<a_send_message> MessageDuplicate(const a_send_message& message);

  // MSG_TOO_LONG when the message is full.
  MSGRET MessageAppend(a_send_message& message, an_op_code opcode, std::string_view text,
                       bool this_op_ends_block);
  static size_t MessageGetPartialBlockLen(const a_send_message& message) {
    return message.partial_block_length();
  }
  MSGRET MessageTransferPartialBlock(a_send_message& dst, a_send_message& src);

  // Sends over the link of that type. Afterwards the message takes no more records, but may be sent
  // again with another header.
  MSGRET MessageSend(const std::string& user_name, std::string_view type,
                     const std::string& address, const MessageHeader& header,
                     a_send_message& message, uint32_t count);

  // What all outgoing messages hold.
  size_t MessageMemory() const { return form_.size; }

  // ---- Receiving ----

  // The next message of the pass over all links; MSG_NO_MESSAGES ends the pass.
  MSGRET MessageReceive(std::unique_ptr<a_receive_message>& message);
  // Header and body, at least kMessageHeaderSize bytes, valid until MessageUnlock.
  MSGRET MessageContent(a_receive_message& message, std::string_view& content);
  // Leaves the content to the cache, which may drop it: it is then read from the link again.
  void MessageUnlock(a_receive_message& message);
  MSGRET MessageDelete(std::unique_ptr<a_receive_message> message);

 private:
  friend class a_receive_message;

  bool AddLink(const a_link_init& init, LinkSettingsFactory& factory);
  bool AttachEncoder(a_message_link& link);
  void ApplyRetrySettings(LinkSettings& settings) const;

  template <typename Work>
  MSGRET Tracked(MsgFail::Phase phase, Work work);
  void ShowMessage(std::string_view stored) const;
  MSGRET ReceiveFrom(a_message_link& link, std::unique_ptr<a_receive_message>& message);
  MSGRET ReadFromLink(const a_receive_message& message, std::string& content);
  void LeaveCache(a_receive_message& message);
  void Release(a_receive_message& message);

  const MessageLayerOptions options_;
  OutgoingForm form_;

  Mutex link_mutex;  // around every call into a link or encoder; never held with the other
  std::vector<std::unique_ptr<a_encode_dll>> encodes;
  std::vector<std::unique_ptr<a_message_link>> links_;

  Mutex cache_mutex;
  std::list<a_receive_message*> content_cache;  // the latest first
  size_t content_cache_memory = 0;
};

// Report a text, or a numbered message without arguments, followed by what the code means.
void MessageError(MSG_CALLBACK rtn, std::string_view text, MSGRET code);
void MessageErrString(MSG_CALLBACK rtn, uint32_t message, MSGRET code);

}  // namespace admintool
