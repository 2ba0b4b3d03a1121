#include "replication/message/link.h"

#include <algorithm>

#include "base/bytes.h"
#include "base/text/ascii.h"
#include "locale/install/search.h"
#include "locale/messages/output.h"
#include "messages/replication.h"
#include "report/exported.h"

namespace admintool {
namespace {

constexpr char kDefaultEncoder[] = "libmsgencode.so";

UniqueLibrary LoadLibrary(const std::string& name, MSG_CALLBACK error_rtn) {
  UniqueLibrary library(UTLoadQualifiedLibrary(name));
  if (!library) MessageByID(error_rtn, msg::kReplCannotLoadLibrary, name);
  return library;
}

bool ResolveEntries(a_message_link& link) {
  const auto resolve = [&](const char* name, auto& entry) {
    return UTGetProcAddress(link.dll.get(), name, entry);
  };
  return resolve("MsgFiniLink", link.FiniLink) && resolve("MsgInitLinkV3", link.InitLink) &&
         resolve("MsgQueryValue", link.QueryValue) &&
         resolve("MsgVerifySetting", link.VerifySetting) &&
         resolve("MsgSupportedSettings", link.SupportedSettings) &&
         resolve("MsgSendV3", link.Send) && resolve("MsgReceive", link.Receive) &&
         resolve("MsgContent", link.Content) && resolve("MsgDelete", link.Delete);
}

}  // namespace

std::unique_ptr<a_encode_dll> a_encode_dll::Load(const std::string& name, uint32_t max_len,
                                                 const std::string& publisher,
                                                 MSG_CALLBACK error_rtn, MSG_CALLBACK message_rtn) {
  auto encoder = std::make_unique<a_encode_dll>();
  encoder->name_ = name;
  encoder->scratch_buf_.resize(max_len);
  encoder->dll_ = LoadLibrary(name, error_rtn);
  const a_dll_handle dll = encoder->dll_.get();
  decltype(&EncodeInit) init = nullptr;
  if (dll != nullptr && UTGetProcAddress(dll, "EncodeInit", init) &&
      UTGetProcAddress(dll, "EncodeFini", encoder->EncodeFini) &&
      UTGetProcAddress(dll, "EncodeMessage", encoder->EncodeMessage) &&
      UTGetProcAddress(dll, "DecodeMessage", encoder->DecodeMessage)) {
    encoder->info_ = init(max_len, &encoder->max_unencoded_len_, message_rtn, publisher.c_str());
  }
  return encoder->info_ != nullptr ? std::move(encoder) : nullptr;
}

a_encode_dll::~a_encode_dll() {
  if (info_ != nullptr) EncodeFini(info_);
}

template <typename Convert>
std::optional<std::string_view> a_encode_dll::ConvertInScratch(Convert convert) {
  uint32_t length = 0;
  auto* const room = reinterpret_cast<uint8_t*>(scratch_buf_.data());
  if (convert(room, static_cast<uint32_t>(scratch_buf_.size()), &length) != ENCODE_SUCCESS)
    return {};
  return std::string_view(scratch_buf_).substr(0, length);
}

std::optional<std::string_view> a_encode_dll::Encode(const std::string& user_name,
                                                     std::string_view message) {
  return ConvertInScratch([&](auto... output) {
    return EncodeMessage(info_, user_name.c_str(), AsBytes(message).data(),
                         static_cast<uint32_t>(message.size()), output...);
  });
}

std::optional<std::string_view> a_encode_dll::Decode(std::string_view encoded) {
  return ConvertInScratch([&](auto... output) {
    return DecodeMessage(info_, AsBytes(encoded).data(), static_cast<uint32_t>(encoded.size()),
                         output...);
  });
}

std::unique_ptr<a_message_link> a_message_link::Load(const a_link_init& init,
                                                     LinkSettingsFactory& factory,
                                                     a_http_msg_info* http, MSG_CALLBACK error_rtn,
                                                     MSG_CALLBACK message_rtn) {
  auto link = std::make_unique<a_message_link>();
  link->name = init.type;
  link->settings = factory.buildLinkSettings(init.type);
  if (!link->settings) return nullptr;
  link->profile = ProfileAccessInit(*link->settings);

  std::string library = "libmsg" + init.type + ".so";
  std::ranges::transform(library, library.begin(), AsciiToLower);
  link->dll = LoadLibrary(library, error_rtn);
  if (!link->dll) return nullptr;
  if (!ResolveEntries(*link)) {
    MessageByID(error_rtn, msg::kReplLinkEntryMissing, init.type);
    return nullptr;
  }
  link->info = link->InitLink(init.address.c_str(), message_rtn, &link->profile, http);
  if (link->info != nullptr) return link;
  MessageByID(error_rtn, msg::kReplLinkDoesNotStart, init.type);
  return nullptr;
}

a_message_link::~a_message_link() {
  if (info != nullptr) FiniLink(info);
}

std::string a_message_link::EncoderName() const {
  const std::string chosen = settings->readSetting("encode_dll");
  const bool binary = EqualsIgnoreCase(TextOrEmpty(QueryValue("Accepts Binary")), "Yes");
  return chosen.empty() && !binary ? kDefaultEncoder : chosen;
}

}  // namespace admintool
