/*
 * Carries replication messages between the program and its message links, through an encoder where
 * a link names one. MessageInit sets up links and encoders; a message is then filled by
 * MessageAppend and sent by MessageSend, or obtained by MessageReceive, read by MessageContent,
 * and handed back by MessageUnlock or MessageDelete. These operations on links run inside Tracked,
 * which turns a lack of memory into a result and notes failures. One mutex guards the links and
 * their sets of handed-out handles, the other the list of contents that may be evicted.
 */
#include "replication/message/layer.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>

#include "base/bytes.h"
#include "base/text/ascii.h"
#include "locale/messages/lang_string.h"
#include "locale/messages/output.h"
#include "messages/replication.h"
#include "net/text.h"
#include "replication/message/compressed_form.h"
#include "replication/message/printable_form.h"

namespace admintool {
namespace {

using Phase = MsgFail::Phase;

constexpr int kHighestCompression = 9;
constexpr size_t kShownLineLength = 80;

// For the codes from MSG_NO_MEMORY on.
constexpr uint32_t kCodeTexts[] = {
    msg::kReplLinkNoMemory,    msg::kReplLinkNoMessages, msg::kReplLinkBadAddress,
    msg::kReplLinkCannotWrite, msg::kReplLinkCannotRead, msg::kReplLinkCannotDelete,
    msg::kReplCorruptMessage,  msg::kReplLinkTooLong,
};

}  // namespace

// ---- Starting ----

a_message_layer::a_message_layer(const MessageLayerOptions& options)
    : options_(options), form_{.printable = options.compression < 0, .limit = options.max_len} {}

std::unique_ptr<a_message_layer> a_message_layer::MessageInit(const MessageLayerOptions& options,
                                                              LinkSettingsFactory& factory,
                                                              std::span<const a_link_init> links) {
  // Only the upper bound is tested, since a negative level selects the printable form.
  if (options.compression > kHighestCompression) {
    MessageByID(options.error_rtn, msg::kReplBadCompression);
    return nullptr;
  }
  auto layer = std::make_unique<a_message_layer>(options);
  for (const a_link_init& init : links) {
    if (!layer->AddLink(init, factory)) return nullptr;
  }
  return layer;
}

bool a_message_layer::AddLink(const a_link_init& init, LinkSettingsFactory& factory) {
  auto link =
      a_message_link::Load(init, factory, options_.http, options_.error_rtn, options_.message_rtn);
  if (!link || !AttachEncoder(*link)) return false;
  LinkSettings& settings = *link->settings;
  // Only an absent setting is filled in, so an explicit choice stands.
  if (settings.readSetting("suppress_dialogs").empty()) {
    settings.writeVolatileSetting("suppress_dialogs", "On");
  }
  ApplyRetrySettings(settings);
  links_.push_back(std::move(link));
  return true;
}

// Links that name the same encoder, in whatever case, share one instance. The raw pointer in the
// link stays valid when the vector grows, because the vector holds unique_ptrs.
bool a_message_layer::AttachEncoder(a_message_link& link) {
  const std::string name = link.EncoderName();
  if (name.empty()) return true;
  const auto loaded = std::ranges::find_if(
      encodes, [&](const auto& encoder) { return EqualsIgnoreCase(encoder->name(), name); });
  if (loaded != encodes.end()) {
    link.encoder = loaded->get();
    return true;
  }
  auto encoder = a_encode_dll::Load(name, options_.max_len, options_.publisher, options_.error_rtn,
                                    options_.message_rtn);
  if (!encoder) return false;
  // A message is built before its link is known, so it must fit the tightest encoder: with a
  // max_len of 50000 and encoders for 45000 and 40000 the limit ends at 40000. Printable messages
  // are not encoded and keep the full limit.
  if (!form_.printable) form_.limit = std::min<size_t>(form_.limit, encoder->max_unencoded_len());
  link.encoder = encodes.emplace_back(std::move(encoder)).get();
  return true;
}

// The links share one MsgFail, so the last link with max_retries set decides. The pause is read
// only when max_retries is present.
void a_message_layer::ApplyRetrySettings(LinkSettings& settings) const {
  const std::string retries = settings.readSetting("max_retries");
  if (retries.empty() || options_.msg_fail == nullptr) return;
  options_.msg_fail->SetRetries(SSConvertAzToUL(retries));
  options_.msg_fail->SetDelay(SSConvertAzToUL(settings.readSetting("pause_after_failure")));
}

// Runs one operation, and notes its failure.
template <typename Work>
MSGRET a_message_layer::Tracked(Phase phase, Work work) {
  // Preset so that the handler below has nothing to do. Exceptions other than bad_alloc pass
  // through, and no failure is noted for them.
  MSGRET result = MSG_NO_MEMORY;
  try {
    result = work();
  } catch (const std::bad_alloc&) {
    // The result says so.
  }
  if (result != MSG_SUCCESS && options_.msg_fail != nullptr)
    options_.msg_fail->SetMSGLinkFail(phase);
  return result;
}

// ---- Sending ----

std::unique_ptr<a_send_message> a_message_layer::MessageNew(int compression) {
  return MessageDuplicate(a_send_message(form_, compression));
}

// If the allocation throws, Tracked notes it and `copy` is still null.
std::unique_ptr<a_send_message> a_message_layer::MessageDuplicate(const a_send_message& message) {
  std::unique_ptr<a_send_message> copy;
  Tracked(Phase::kSend, [&] {
    copy = std::make_unique<a_send_message>(message);
    return MSG_SUCCESS;
  });
  return copy;
}

MSGRET a_message_layer::MessageAppend(a_send_message& message, an_op_code opcode,
                                      std::string_view text, bool this_op_ends_block) {
  bool full = false;
  const MSGRET result = Tracked(Phase::kSend, [&] {
    const MSGRET appended = message.Append(opcode, text, this_op_ends_block);
    // A full message is an ordinary event, so Tracked is shown a success and the real code is
    // restored afterwards. Passed straight through, it would be noted as a link failure.
    full = appended == MSG_TOO_LONG;
    return full ? MSGRET{MSG_SUCCESS} : appended;
  });
  return full ? MSGRET{MSG_TOO_LONG} : result;
}

MSGRET a_message_layer::MessageTransferPartialBlock(a_send_message& dst, a_send_message& src) {
  return Tracked(Phase::kSend, [&] { return dst.TakePartialBlock(src); });
}

MSGRET a_message_layer::MessageSend(const std::string& user_name, std::string_view type,
                                    const std::string& address, const MessageHeader& header,
                                    a_send_message& message, uint32_t count) {
  return Tracked(Phase::kSend, [&]() -> MSGRET {
    std::string_view stored;
    if (const MSGRET result = message.Finish(header.Format().value_or(""), stored)) return result;
    if (options_.debug) ShowMessage(stored);

    const auto found = std::ranges::find_if(
        links_, [&](const auto& link) { return EqualsIgnoreCase(link->name, type); });
    if (found == links_.end()) return MSG_FAILURE;
    a_message_link& link = **found;

    // Held from encoding until Send returns, so that no other thread uses the encoder while its
    // result is being sent.
    const std::lock_guard lock(link_mutex);
    // Printable messages go out as they are, which is why ReadFromLink looks for that form in the
    // bytes before decoding.
    const auto bytes =
        link.encoder && !form_.printable ? link.encoder->Encode(user_name, stored) : stored;
    if (!bytes) {
      MessageByID(options_.error_rtn, msg::kReplCannotEncode);
      return MSG_FAILURE;
    }
    return link.Send(link.info, user_name.c_str(), address.c_str(), AsBytes(*bytes).data(),
                     static_cast<uint32_t>(bytes->size()), count, 0);
  });
}

void a_message_layer::ShowMessage(std::string_view stored) const {
  Message(options_.message_rtn, "\nMessage (%1!lu! bytes)", stored.size());
  std::string shown(stored);
  // Spaces, line ends and binary bytes are dropped, so fewer characters may appear than the byte
  // count above says. 200 remaining characters make lines of 80, 80 and 40.
  std::erase_if(shown, [](char c) { return c < '!' || c > '~'; });
  for (size_t start = 0; start < shown.size(); start += kShownLineLength) {
    Message(options_.message_rtn, "%1!s!", shown.substr(start, kShownLineLength));
  }
  Message(options_.message_rtn, "");
}

// ---- Receiving ----

MSGRET a_message_layer::MessageReceive(std::unique_ptr<a_receive_message>& message) {
  // Done before the lock, because the old message's destructor takes link_mutex itself.
  message.reset();
  if (links_.empty()) return MSG_FAILURE;
  const MSGRET result = Tracked(Phase::kReceive, [&]() -> MSGRET {
    const std::lock_guard lock(link_mutex);
    for (const auto& link : links_) {
      if (link->pass_finished) continue;  // asked again, it would begin its next pass
      const MSGRET received = ReceiveFrom(*link, message);
      // A message or a real failure ends the call but not the link's turn, so the next call asks
      // the same link again. Only MSG_NO_MESSAGES moves on to the next link.
      if (received != MSG_NO_MESSAGES) return received;
      link->pass_finished = true;
    }
    // Every link is through, so the flags are cleared and the next call starts a new pass.
    for (const auto& link : links_) link->pass_finished = false;
    return MSG_SUCCESS;
  });
  // The end of a pass is success without a message inside Tracked, and gets its own code only
  // here, so that it is not noted as a failure.
  return result == MSG_SUCCESS && !message ? MSGRET{MSG_NO_MESSAGES} : result;
}

// A message that is still queued from an earlier pass would be taken for its own duplicate.
MSGRET a_message_layer::ReceiveFrom(a_message_link& link,
                                    std::unique_ptr<a_receive_message>& message) {
  HMSG handle = nullptr;
  do {
    if (const MSGRET result = link.Receive(link.info, &handle)) return result;
  } while (link.handed_out.contains(handle));
  // Created before the handle is recorded: if this allocation fails, the handle is not left marked
  // as handed out, and a later pass can offer it again.
  message = std::make_unique<a_receive_message>(*this, link, handle);
  link.handed_out.insert(handle);
  return MSG_SUCCESS;
}

MSGRET a_message_layer::MessageContent(a_receive_message& message, std::string_view& content) {
  // Taken out of the cache first, so that another thread's MessageUnlock cannot evict the content
  // while the caller still uses the view.
  LeaveCache(message);
  const MSGRET result = Tracked(Phase::kReceive, [&]() -> MSGRET {
    if (!message.content_.empty()) return MSG_SUCCESS;
    std::string read;
    const MSGRET outcome = ReadFromLink(message, read);
    // Stored only on success; a partial text left in content_ would pass for the whole message at
    // the next call.
    if (outcome == MSG_SUCCESS) message.content_ = std::move(read);
    return outcome;
  });
  content = message.content_;
  return result;
}

MSGRET a_message_layer::ReadFromLink(const a_receive_message& message, std::string& content) {
  a_message_link& link = message.link_;
  // Held through the decoding as well, since the bytes come from the link and the decoder is
  // shared.
  const std::lock_guard lock(link_mutex);
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (const MSGRET result = link.Content(link.info, message.message_, &bytes, &length))
    return result;

  const std::string_view delivered = AsText({bytes, length});
  const auto decoded = link.encoder != nullptr ? link.encoder->Decode(delivered) : delivered;
  const MSGRET result =
      decoded ? ReadCompressedForm(*decoded, options_.max_len, content) : MSGRET{MSG_CORRUPT};
  // Only corruption, which includes a failed decoding, leads to the second attempt. A lack of
  // memory is returned as it is.
  return result == MSG_CORRUPT ? ReadPrintableForm(delivered, options_.max_len, content) : result;
}

void a_message_layer::MessageUnlock(a_receive_message& message) {
  const std::lock_guard lock(cache_mutex);
  // A second unlock, or one after a failed read, changes nothing; another entry would count the
  // same bytes twice.
  if (message.cache_entry_ || message.content_.empty()) return;
  message.cache_entry_ = content_cache.insert(content_cache.begin(), &message);
  content_cache_memory += message.content_.size();
  // Evicts from the oldest end. With room for 100, adding 50 to a cached 60 makes 110, so the 60
  // goes. A content larger than the whole limit evicts itself too.
  while (content_cache_memory > options_.max_memory) {
    a_receive_message& oldest = *content_cache.back();
    content_cache.pop_back();
    // Without this, LeaveCache would later erase through an iterator that is no longer valid.
    oldest.cache_entry_.reset();
    content_cache_memory -= std::exchange(oldest.content_, {}).size();
  }
}

void a_message_layer::LeaveCache(a_receive_message& message) {
  const std::lock_guard lock(cache_mutex);
  if (!message.cache_entry_) return;
  content_cache.erase(*std::exchange(message.cache_entry_, std::nullopt));
  // Subtracts what MessageUnlock added, so content_ must not change while the message is in the
  // list.
  content_cache_memory -= message.content_.size();
}

MSGRET a_message_layer::MessageDelete(std::unique_ptr<a_receive_message> message) {
  return Tracked(Phase::kReceive, [&] {
    // In one step, since the link may give the handle to its next message.
    const std::lock_guard lock(link_mutex);
    a_message_link& link = message->link_;
    link.handed_out.erase(message->message_);
    // Keeps Release from erasing the handle a second time, when it may already belong to a newer
    // message.
    message->deleted_ = true;
    return link.Delete(link.info, message->message_);
  });
}

void a_message_layer::Release(a_receive_message& message) {
  // The cache holds a raw pointer to the message, so the entry must go before the object does,
  // deleted or not.
  LeaveCache(message);
  if (message.deleted_) return;
  const std::lock_guard lock(link_mutex);
  // From here on a later pass may hand the message out again.
  message.link_.handed_out.erase(message.message_);
}

a_receive_message::~a_receive_message() { layer_.Release(*this); }

// ---- Reports ----

void MessageError(MSG_CALLBACK rtn, std::string_view text, MSGRET code) {
  // The subtraction is unsigned, so a code below MSG_NO_MEMORY wraps to a huge index and is
  // reported without an explanation. MSG_NO_MEMORY + 2 gives index 2, the text for a bad address.
  const size_t index = code - size_t{MSG_NO_MEMORY};
  if (index < std::size(kCodeTexts)) {
    Message(rtn, "%1 - %2", text, OSLangString.GetString(kCodeTexts[index]));
  } else {
    Message(rtn, "%1", text);
  }
}

void MessageErrString(MSG_CALLBACK rtn, uint32_t message, MSGRET code) {
  MessageError(rtn, OSLangString.GetString(message), code);
}

}  // namespace admintool
