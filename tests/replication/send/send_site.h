// A database that publishes to remote users over the file link, its agent's send side, and the
// messages that the send side leaves in each remote user's directory, read back by the message
// layer.
#pragma once

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "replication/message/layer.h"
#include "replication/send/dbput.h"
#include "replication/sql/catalog.h"
#include "replication/sql/connection.h"
#include "support/database.h"
#include "support/message_recorder.h"
#include "support/started_library.h"
#include "support/temp_dir.h"

namespace admintool::test {

// One message as its recipient reads it.
struct ReadMessage {
  MessageHeader header;
  std::vector<MessageRecord> records;
};

class SendSite : public LibraryTest {
 protected:
  // Runs `setup` on the database, then connects as an agent that sends. The remote users of
  // `inboxes` get a directory for their messages.
  void Start(const std::string& setup, const std::vector<std::string>& inboxes,
             uint32_t max_length = 25'000);
  // Brings the agent down, as the end of a run does.
  void Stop();

  // One send round of a batch run; false when it failed.
  bool SendRound();

  // What waits for `user`, in the order sent; each message is deleted once read.
  std::vector<ReadMessage> Received(const std::string& user);
  // The texts of the statement records among them.
  static std::vector<std::string> Statements(const std::vector<ReadMessage>& messages);
  // Each message on a line: its type and serial, then its records' letters.
  static std::string Shapes(const std::vector<ReadMessage>& messages);

  void Run(const std::string& sql) { SqlClient(database.parameters()).Run(sql); }
  std::string Value(const std::string& sql) { return SqlClient(database.parameters()).Value(sql); }

  TestDatabase database;
  TempDir links;
  MessageRecorder errors;
  MessageRecorder messages;
  a_remote_sql record{};
  bool batch_run = true;  // else the scan stays open between rounds
  std::string connect_parms;
  std::unique_ptr<a_sql_info> info;
  SqlConnectPtr main;
  RegistrySettingsFactory factory;
  MsgFail fail{nullptr};
  std::unique_ptr<a_message_layer> layer;
  DBPutState put;
};

// ---- The fixture's work ----

inline void SendSite::Start(const std::string& setup, const std::vector<std::string>& inboxes,
                            uint32_t max_length) {
  Run(setup);
  for (const std::string& inbox : inboxes) std::filesystem::create_directories(links / inbox);
  connect_parms = database.parameters();
  record.version = ADMINTOOL_REPLICATE_VERSION;
  record.errorrtn = errors.callback();
  record.msgrtn = messages.callback();
  record.connectparms = connect_parms.c_str();
  record.send = 1;
  record.batch = batch_run ? 1 : 0;
  record.memory = 2 * 1024 * 1024;
  info = SQL_Init(record.errorrtn, record.msgrtn, record.msgrtn, nullptr, connect_parms);
  ASSERT_TRUE(info);
  main = SQL_Connect(*info, CONN_MAIN, "duzoderu_main", &record);
  ASSERT_TRUE(main) << errors.text();

  std::vector<a_link_init> link_inits;
  ASSERT_EQ(SQL_GetLinks(*main, link_inits), SQL_SUCCESS) << errors.text();
  std::string publisher;
  ASSERT_EQ(SQL_GetPublisher(*main, publisher), SQL_SUCCESS) << errors.text();
  factory.writeGlobalOverlaySetting("Directory", links.path());
  layer = a_message_layer::MessageInit({errors.callback(), messages.callback(), &fail, max_length,
                                        record.memory, publisher, SQL_GetCompression(*info)},
                                       factory, link_inits);
  ASSERT_TRUE(layer) << errors.text();
  ASSERT_TRUE(DBPutInit(put, {.rsql = &record,
                              .sqlinfo = info.get(),
                              .main = main.get(),
                              .msglayer = layer.get(),
                              .send_interval = 1,
                              .msg_fail = &fail}))
      << errors.text();
}

inline void SendSite::Stop() {
  DBPutFini(put);
  layer.reset();
  main.reset();
  info.reset();
}

inline bool SendSite::SendRound() {
  int secs = 0;
  bool dirty = false;
  const bool ok = DBPutPoll(*put, secs, dirty);
  EXPECT_EQ(secs, ok ? -1 : 0);
  return ok;
}

inline std::vector<ReadMessage> SendSite::Received(const std::string& user) {
  std::filesystem::create_directories(links / user);
  RegistrySettingsFactory reader_factory;
  reader_factory.writeGlobalOverlaySetting("Directory", links.path());
  const a_link_init inbox[] = {{"file", "", user}};
  auto reader = a_message_layer::MessageInit(
      {errors.callback(), nullptr, nullptr, 10'485'760, 10'485'760, user, 6}, reader_factory,
      inbox);
  EXPECT_TRUE(reader) << errors.text();
  std::vector<ReadMessage> all;
  if (!reader) return all;
  for (std::unique_ptr<a_receive_message> next; reader->MessageReceive(next) == MSG_SUCCESS;) {
    std::string_view content;
    EXPECT_EQ(reader->MessageContent(*next, content), MSG_SUCCESS) << errors.text();
    ReadMessage message;
    const auto header = MessageHeader::Parse(content);
    EXPECT_TRUE(header);
    if (header) message.header = *header;
    std::string_view body = content.substr(std::min(content.size(), kMessageHeaderSize));
    while (!body.empty()) {
      MessageRecord record_read;
      if (!next_operation(body, record_read)) {
        ADD_FAILURE() << "a corrupt record in a message to " << user;
        break;
      }
      message.records.push_back(record_read);
    }
    reader->MessageUnlock(*next);
    EXPECT_EQ(reader->MessageDelete(std::move(next)), MSG_SUCCESS);
    all.push_back(std::move(message));
  }
  return all;
}

inline std::vector<std::string> SendSite::Statements(
    const std::vector<ReadMessage>& messages_read) {
  std::vector<std::string> texts;
  for (const ReadMessage& message : messages_read) {
    for (const MessageRecord& record_read : message.records) {
      if (record_read.opcode == OP_CODE_SQL) texts.push_back(record_read.text);
    }
  }
  return texts;
}

inline std::string SendSite::Shapes(const std::vector<ReadMessage>& messages_read) {
  std::string shapes;
  for (const ReadMessage& message : messages_read) {
    shapes += std::to_string(message.header.message_type) + "." +
              std::to_string(message.header.serial) + " ";
    for (const MessageRecord& record_read : message.records) shapes += record_read.opcode;
    shapes += "\n";
  }
  return shapes;
}

}  // namespace admintool::test
