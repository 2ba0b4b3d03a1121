// The link type "http". An address is a mailbox of the message store that the setting "url" names,
// which the database server talks to on the link's behalf.
#include <charconv>
#include <cstring>
#include <map>
#include <optional>

#include "base/bytes.h"
#include "links/mailbox.h"

namespace links {
namespace {

constexpr unsigned kDefaultTimeout = 60;
constexpr size_t kMostNameLength = 256;  // as the store procedures take it

const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// Whole seconds; none when the setting is anything else, which would otherwise be read as some
// other wait.
std::optional<unsigned> TimeoutSetting(const a_profile_rw_access& settings) {
  const std::string text = ReadSetting(settings, "timeout");
  if (text.empty()) return kDefaultTimeout;
  unsigned seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return seconds;
}

class MessageStore : public Mailbox {
 public:
  MessageStore(std::string address, const a_profile_rw_access& settings, a_http_msg_info& http)
      : address_(std::move(address)), settings_(settings), http_(http) {}
  ~MessageStore() override { Disconnect(); }

  MSGRET List(std::vector<std::string>& names) override {
    return Call(MSG_CANNOT_READ, [&] {
      a_http_result result = http_.ReadListOpen(&http_);
      if (result != HTTP_SUCCESS) return result;
      while (result == HTTP_SUCCESS) result = ListNext(names);
      const a_http_result closed = http_.ReadListClose(&http_);
      return result == HTTP_NO_DATA ? closed : result;
    });
  }

  // The store may only be unreachable for now, and a message that cannot be read is thrown away.
  MSGRET Read(const std::string& name, std::string& bytes) override {
    const uint32_t size = sizes_[name];
    if (size > INT32_MAX) return MSG_TOO_LONG;
    bytes.resize(size);  // a string has room for the terminator
    auto* const room = reinterpret_cast<uint8_t*>(bytes.data());
    const MSGRET result =
        Call(MSG_FATAL, [&] { return http_.ReadMsg(&http_, name.c_str(), size, room); });
    return result == MSG_SUCCESS ? MSG_SUCCESS : MSG_FATAL;
  }

  MSGRET Delete(const std::string& name) override {
    sizes_.erase(name);
    return Call(MSG_CANNOT_DELETE, [&] { return http_.DeleteMsg(&http_, name.c_str()); });
  }

  MSGRET Deliver(const std::string& address, const std::string& name,
                 std::string_view bytes) override {
    return Call(MSG_CANNOT_WRITE, [&] {
      return http_.WriteMsg(&http_, address.c_str(), name.c_str(),
                            static_cast<uint32_t>(bytes.size()), admintool::AsBytes(bytes).data());
    });
  }

 private:
  // Connects first if need be. After a failure, the next call starts afresh.
  template <typename Request>
  MSGRET Call(MSGRET failure, Request request) {
    if (!connected_ && !Connect()) return MSG_BAD_ADDRESS;
    if (request() == HTTP_SUCCESS) return MSG_SUCCESS;
    Disconnect();
    return failure;
  }

  bool Connect() {
    const auto setting = [&](const char* name) { return ReadSetting(settings_, name); };
    const std::optional<unsigned> seconds = TimeoutSetting(settings_);
    connected_ = seconds && http_.Connect(&http_, address_.c_str(), setting("url").c_str(),
                                          OrNull(setting("certificate")), OrNull(setting("proxy")),
                                          OrNull(setting("client_port")), *seconds) == HTTP_SUCCESS;
    return connected_;
  }

  void Disconnect() {
    if (connected_) http_.Disconnect(&http_);
    connected_ = false;
  }

  // A name longer than a store procedure takes is no message of ours, and cut short it could name
  // one that is not there, which would stop every receiving pass.
  a_http_result ListNext(std::vector<std::string>& names) {
    char name[kMostNameLength + 2] = {};
    char created[101];
    char modified[101];
    uint32_t size = 0;
    const a_http_result result = http_.ReadListGetNext(&http_, name, sizeof name, &size, created,
                                                       sizeof created, modified, sizeof modified);
    if (result == HTTP_SUCCESS && std::strlen(name) <= kMostNameLength) {
      sizes_[names.emplace_back(name)] = size;
    }
    return result;
  }

  std::string address_;
  const a_profile_rw_access& settings_;
  a_http_msg_info& http_;
  bool connected_ = false;
  std::map<std::string, uint32_t> sizes_;  // as last listed
};

}  // namespace

const char* const kSettingNames[] = {"url",         "certificate", "proxy",
                                     "client_port", "timeout",     nullptr};

std::unique_ptr<Mailbox> OpenMailbox(const std::string& address,
                                     const a_profile_rw_access& settings, a_http_msg_info* http) {
  if (http == nullptr || ReadSetting(settings, "url").empty() || !TimeoutSetting(settings)) {
    return nullptr;
  }
  return std::make_unique<MessageStore>(address, settings, *http);
}

}  // namespace links
