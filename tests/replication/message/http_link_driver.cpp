// http_link_driver PARAMETERS URL ADDRESS send TO TEXT...: sends each text as the statement of one
//                  message to the mailbox TO.
// http_link_driver PARAMETERS URL ADDRESS receive: prints, a line each, the body of every message
//                  waiting for ADDRESS, and deletes those that could be read.
// Both go through the HTTP link, the database server and the message store at URL. Reports go to
// standard error; the status is 1 when anything failed.
#include <admintool/library.h>

#include <iostream>
#include <string>

#include "replication/message/layer.h"
#include "replication/sql/http_msg_info.h"

using namespace admintool;

namespace {

short Report(const char* text) {
  std::cerr << (text != nullptr ? text : "") << '\n';
  return 0;
}

int Send(a_message_layer& layer, const std::string& address, const std::string& to, int count,
         char** texts) {
  int status = 0;
  for (int i = 0; i < count; ++i) {
    const auto message = layer.MessageNew(6);
    if (layer.MessageAppend(*message, OP_CODE_USER, address, false) != MSG_SUCCESS ||
        layer.MessageAppend(*message, OP_CODE_SQL, texts[i], true) != MSG_SUCCESS) {
      std::cerr << "The text does not fit a message.\n";
      return 1;
    }
    const MessageHeader header{message_revision::kCompressed, MSG_OPERATIONS_WITH_COMMIT, 0, 0, 1,
                               static_cast<uint32_t>(i)};
    if (layer.MessageSend(to, "http", to, header, *message, 0) != MSG_SUCCESS) status = 1;
  }
  return status;
}

int Receive(a_message_layer& layer) {
  int status = 0;
  MSGRET received;
  for (std::unique_ptr<a_receive_message> message;
       (received = layer.MessageReceive(message)) == MSG_SUCCESS;) {
    std::string_view content;
    if (const MSGRET read = layer.MessageContent(*message, content); read != MSG_SUCCESS) {
      std::cout << "unread " << read << '\n';
      status = 1;
      continue;
    }
    std::cout << content.substr(kMessageHeaderSize) << '\n';
    layer.MessageUnlock(*message);
    if (layer.MessageDelete(std::move(message)) != MSG_SUCCESS) status = 1;
  }
  return received == MSG_NO_MESSAGES ? status : 1;
}

// Everything is gone again before the library stops.
int Run(int argc, char** argv) {
  const std::string address = argv[3];
  const std::string command = argv[4];
  constexpr uint32_t kMaxLength = 50'000;
  const auto info = SQL_Init(Report, Report, Report, Report, argv[1]);
  if (!info) return 1;
  const HttpMsgInfoPtr http(InitHttpMsgLink(info.get(), Report, address.c_str(), kMaxLength));
  if (!http) return 1;
  RegistrySettingsFactory factory;
  factory.writeGlobalOverlaySetting("url", argv[2]);
  factory.writeGlobalOverlaySetting("timeout", "5");
  const a_link_init link{"http", "", address};
  const auto layer = a_message_layer::MessageInit({.error_rtn = Report,
                                                   .max_len = kMaxLength,
                                                   .publisher = address,
                                                   .compression = 6,
                                                   .http = http.get()},
                                                  factory, {&link, 1});
  if (!layer) return 1;
  if (command == "send" && argc >= 6) return Send(*layer, address, argv[5], argc - 6, argv + 6);
  if (command == "receive") return Receive(*layer);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const a_dezudid_info started{Report};
  if (DEZudidInit(&started) != ADMINTOOL_OK) return 1;
  const int status = Run(argc, argv);
  DEZudidFini(nullptr);
  return status;
}
