/*
 * Exposes a mailbox of named messages through C entry points that work on opaque handles.
 * MsgInitLinkV3 opens the mailbox and wraps it in a Link, which the other link calls reach through
 * WithLink and MsgFiniLink destroys. Receiving goes in passes: the mailbox is listed once, names
 * are handed out in ascending order, and an empty result closes the pass. A message handle points
 * at a name that the link keeps, so it must not be used after MsgDelete or MsgFiniLink.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>

#include "base/bytes.h"
#include "base/os/uuid.h"
#include "base/text/ascii.h"
#include "links/mailbox.h"

namespace links {
namespace {

constexpr std::string_view kSuffix = ".msg";
constexpr size_t kMostSettingRoom = size_t{1} << 20;

class Link {
 public:
  explicit Link(std::unique_ptr<Mailbox> mailbox) : mailbox_(std::move(mailbox)) {}

  MSGRET Send(const char* address, std::string_view bytes) {
    return mailbox_->Deliver(address, NewName(), bytes);
  }

  MSGRET Receive(HMSG& message) {
    if (!in_pass_) {
      // On failure `in_pass_` stays false, so the next call lists the mailbox again.
      if (const MSGRET result = BeginPass()) return result;
    }
    // With two messages listed, two calls return them, the third returns MSG_NO_MESSAGES and the
    // fourth starts a new pass.
    in_pass_ = !waiting_.empty();
    if (!in_pass_) return MSG_NO_MESSAGES;
    // Elements of a set stay where they are, so the address remains good as others come and go. A
    // message that was not deleted and is listed again gets its earlier handle back.
    message = const_cast<std::string*>(&*known_.insert(std::move(waiting_.back())).first);
    waiting_.pop_back();
    return MSG_SUCCESS;
  }

  // The bytes belong to the link and last until the next call of this method, which reuses
  // `content_`.
  MSGRET Content(HMSG message, const uint8_t*& bytes, uint32_t& length) {
    const MSGRET result = mailbox_->Read(NameOf(message), content_);
    bytes = admintool::AsBytes(content_).data();
    length = static_cast<uint32_t>(content_.size());
    return result;
  }

  MSGRET Delete(HMSG message) {
    // A copy, because the erasure below destroys the string that `message` points to.
    const std::string name = NameOf(message);
    known_.erase(name);
    // The pass may have listed it and not yet come to it.
    const auto listed = std::ranges::lower_bound(waiting_, name, std::greater());
    // The search gives a position even for a name that is not there, hence the comparison. It
    // relies on the descending order that BeginPass sets up.
    if (listed != waiting_.end() && *listed == name) waiting_.erase(listed);
    return mailbox_->Delete(name);
  }

 private:
  static const std::string& NameOf(HMSG message) { return *static_cast<std::string*>(message); }

  MSGRET BeginPass() {
    waiting_.clear();
    const MSGRET result = mailbox_->List(waiting_);
    std::erase_if(waiting_, [](const std::string& name) { return !name.ends_with(kSuffix); });
    // Descending, so that the smallest name is last and can be taken off the end cheaply.
    std::ranges::sort(waiting_, std::greater());
    return result;
  }

  // Sorts behind all that this link has named before, and is no other sender's.
  std::string NewName() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // If the clock stands still or goes back, the stamp still grows: after 105, a clock at 100
    // gives 106.
    last_stamp_ = std::max<uint64_t>(last_stamp_ + 1, std::chrono::nanoseconds(now).count());
    char stamp[32];
    // Padding to 16 digits makes the order of the names as text that of the stamps as numbers.
    std::snprintf(stamp, sizeof stamp, "%016lx-", last_stamp_);
    return stamp + sender_ + std::string(kSuffix);
  }

  std::unique_ptr<Mailbox> mailbox_;
  // Drawn anew for each link, which keeps equal stamps of two links from giving equal names.
  const std::string sender_ = admintool::UUIDToStringCompact(admintool::UUIDGen());
  uint64_t last_stamp_ = 0;
  bool in_pass_ = false;
  std::vector<std::string> waiting_;  // the rest of the pass, the next one last
  std::set<std::string> known_;       // a handle is the address of one of these
  std::string content_;
};

template <typename Work>
MSGRET WithLink(HLINK link, Work work) try {
  return work(*static_cast<Link*>(link));
} catch (const std::bad_alloc&) {
  return MSG_NO_MEMORY;
}

}  // namespace

// The access cuts a value to its buffer, so one that fills it is read again with more room.
std::string ReadSetting(const a_profile_rw_access& settings, const char* name) {
  // A value of 4094 characters is accepted at once, while one of 4095 may have been cut and is
  // read again with room for 16384. One that still fills the last buffer, of 1 MiB, yields an
  // empty string.
  for (size_t room = 4096;; room *= 4) {
    std::string value(room, '\0');
    settings.profile_read(settings.profile_handle, name, value.data(), static_cast<unsigned>(room));
    value.resize(std::strlen(value.c_str()));
    if (value.size() + 1 < room) return value;
    if (room >= kMostSettingRoom) return {};
  }
}

}  // namespace links

using links::Link;
using links::WithLink;

HLINK MsgInitLinkV3(const char* address, MSG_CALLBACK /*message_rtn*/,
                    a_profile_rw_access* settings, a_http_msg_info* http) try {
  auto mailbox = links::OpenMailbox(address, *settings, http);
  return mailbox ? new Link(std::move(mailbox)) : nullptr;
} catch (const std::bad_alloc&) {
  return nullptr;
}

void MsgFiniLink(HLINK link) { delete static_cast<Link*>(link); }

// An unknown key gives an empty string, not null. Both answers are literals, so the caller has
// nothing to free.
const char* MsgQueryValue(const char* key) {
  return admintool::EqualsIgnoreCase(key, "Accepts Binary") ? "Yes" : "";
}

const char* const* MsgSupportedSettings() { return links::kSettingNames; }

// Checks the name only, against a list that ends with a null pointer.
a_bool MsgVerifySetting(const char* name, const char* /*value*/) {
  const char* const* known = links::kSettingNames;
  while (*known != nullptr && !admintool::EqualsIgnoreCase(*known, name)) ++known;
  return *known != nullptr;
}

MSGRET MsgSendV3(HLINK link, const char* /*user_name*/, const char* address, const uint8_t* bytes,
                 uint32_t length, uint32_t /*count*/, int /*reserved*/) {
  return WithLink(link, [&](Link& self) {
    return self.Send(address, admintool::AsText({bytes, length}));
  });
}

MSGRET MsgReceive(HLINK link, HMSG* message) {
  return WithLink(link, [&](Link& self) { return self.Receive(*message); });
}

MSGRET MsgContent(HLINK link, HMSG message, const uint8_t** bytes, uint32_t* length) {
  return WithLink(link, [&](Link& self) { return self.Content(message, *bytes, *length); });
}

MSGRET MsgDelete(HLINK link, HMSG message) {
  return WithLink(link, [&](Link& self) { return self.Delete(message); });
}
