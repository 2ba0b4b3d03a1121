// The loaded libraries of a message layer. Their owner serializes all calls.
#pragma once

#include <admintool/message_link.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/os/dll.h"
#include "replication/message/settings.h"

namespace admintool {

// One link to load.
struct a_link_init {
  std::string type;  // such as "file"
  std::string label;
  std::string address;  // this database's own
};

class a_encode_dll {
 public:
  // Null when it cannot be used; only a library that does not load is reported.
  static std::unique_ptr<a_encode_dll> Load(const std::string& name, uint32_t max_len,
                                            const std::string& publisher, MSG_CALLBACK error_rtn,
                                            MSG_CALLBACK message_rtn);
  ~a_encode_dll();

  const std::string& name() const { return name_; }
  uint32_t max_unencoded_len() const { return max_unencoded_len_; }

  // The result is valid until the next call of either.
  std::optional<std::string_view> Encode(const std::string& user_name, std::string_view message);
  std::optional<std::string_view> Decode(std::string_view encoded);

 private:
  template <typename Convert>
  std::optional<std::string_view> ConvertInScratch(Convert convert);

  std::string name_;
  UniqueLibrary dll_;
  void* info_ = nullptr;
  uint32_t max_unencoded_len_ = 0;
  std::string scratch_buf_;
  decltype(&::EncodeFini) EncodeFini = nullptr;
  decltype(&::EncodeMessage) EncodeMessage = nullptr;
  decltype(&::DecodeMessage) DecodeMessage = nullptr;
};

struct a_message_link {
  // Null, with the reason reported, when it cannot be used.
  static std::unique_ptr<a_message_link> Load(const a_link_init& init, LinkSettingsFactory& factory,
                                              a_http_msg_info* http, MSG_CALLBACK error_rtn,
                                              MSG_CALLBACK message_rtn);
  ~a_message_link();

  // The library that its messages must pass through; empty for none.
  std::string EncoderName() const;

  std::string name;
  UniqueLibrary dll;
  std::unique_ptr<LinkSettings> settings;
  a_profile_rw_access profile{};
  HLINK info = nullptr;
  a_encode_dll* encoder = nullptr;

  bool pass_finished = false;
  std::set<HMSG> handed_out;  // received, and neither deleted nor released

  decltype(&MsgInitLinkV3) InitLink = nullptr;
  decltype(&MsgFiniLink) FiniLink = nullptr;
  decltype(&MsgQueryValue) QueryValue = nullptr;
  decltype(&MsgVerifySetting) VerifySetting = nullptr;
  decltype(&MsgSupportedSettings) SupportedSettings = nullptr;
  decltype(&MsgSendV3) Send = nullptr;
  decltype(&MsgReceive) Receive = nullptr;
  decltype(&MsgContent) Content = nullptr;
  decltype(&MsgDelete) Delete = nullptr;
};

}  // namespace admintool
