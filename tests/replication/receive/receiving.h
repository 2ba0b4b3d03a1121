// A consolidated database with two remote users, "east" and "west", whose messages the tests write
// with the message layer as the remote agents would, into the directory the database receives from;
// and the agent, run over it for one receive round.
#pragma once

#include <admintool/replicate.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "replication/message/layer.h"
#include "replication/message/settings.h"
#include "support/database.h"
#include "support/message_recorder.h"
#include "support/started_library.h"
#include "support/temp_dir.h"

namespace admintool::test {

struct Record {
  an_op_code opcode;
  std::string text;
  bool ends_block = false;
};

// The records of one transaction: its statements, then the commit at `position`.
std::vector<Record> Transaction(const std::vector<std::string>& statements, a_redo_pos position);
std::vector<Record> Commit(a_redo_pos position);
std::vector<Record> operator+(std::vector<Record> left, const std::vector<Record>& right);

class Receiving : public LibraryTest {
 protected:
  void SetUp() override;

  // The message layer of `user`'s agent, which sends over the file link.
  std::unique_ptr<a_message_layer> SenderLayer(const std::string& user);
  // Writes one message of `user` into the database's inbox.
  void Send(const std::string& user, const MessageHeader& header,
            const std::vector<Record>& records);
  // A message of operations that begins at `prev` and, with a commit, ends at `last`.
  static MessageHeader Header(a_redo_pos prev, a_redo_pos last, uint32_t serial = 0,
                              a_message_type type = MSG_OPERATIONS_WITH_COMMIT);

  // One round of the agent: receive and apply, in batch mode. Gives DUZoderuSQL's result.
  short Receive(uint32_t threads = 0, uint32_t operations = 0);

  std::string Value(const std::string& sql) { return SqlClient(database.parameters()).Value(sql); }
  void Run(const std::string& sql) { SqlClient(database.parameters()).Run(sql); }
  std::string Received(const std::string& user) {
    return Value("select log_received from SYS.SYSREMOTEUSERS where user_name = '" + user + "'");
  }
  size_t Waiting() const;

  TestDatabase database;
  TempDir dir;
  std::filesystem::path inbox;
  MessageRecorder errors;
  MessageRecorder messages;
  MessageRecorder link_errors;     // of the senders
  std::string remote_output_file;  // for the output logs of remote agents, if not empty
  // When set, the agent runs verbose and all it says, errors included, goes here in its order.
  MessageRecorder* transcript = nullptr;
  uint32_t max_length = 25000;  // of a message, at both ends
  a_remote_sql record{};

 private:
  std::string parameters_;
};

inline std::vector<Record> Commit(a_redo_pos position) {
  return {{OP_CODE_RECEIVED, HexField(position, kPositionDigits)}, {OP_CODE_COMMIT, "", true}};
}

inline std::vector<Record> Transaction(const std::vector<std::string>& statements,
                                       a_redo_pos position) {
  std::vector<Record> records;
  for (const std::string& statement : statements) records.push_back({OP_CODE_SQL, statement});
  return records + Commit(position);
}

inline std::vector<Record> operator+(std::vector<Record> left, const std::vector<Record>& right) {
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

inline void Receiving::SetUp() {
  inbox = dir / "hub";
  std::filesystem::create_directories(inbox);
  for (const char* user : {"east", "west"}) std::filesystem::create_directories(dir / user);
  Run("create remote message type file address '" + inbox.string() + "'");
  Run(R"(grant connect to east identified by 'x'; grant connect to west identified by 'x';
    grant publish to DBA)");
  for (const char* user : {"east", "west"}) {
    Run("grant remote to " + std::string(user) + " type file address '" + (dir / user) + "'");
  }
  Run(R"(create table orders(k int primary key, note varchar(40) null, doc long varchar null);
    commit)");
  parameters_ = database.parameters();
}

inline MessageHeader Receiving::Header(a_redo_pos prev, a_redo_pos last, uint32_t serial,
                                       a_message_type type) {
  return {.revision = message_revision::kCompressed,
          .message_type = type,
          .prev_commit_pos = prev,
          .last_commit_pos = last,
          .serial = serial};
}

inline std::unique_ptr<a_message_layer> Receiving::SenderLayer(const std::string& user) {
  RegistrySettingsFactory factory;
  const a_link_init links[] = {{"file", "", dir / user}};
  return a_message_layer::MessageInit({.error_rtn = link_errors.callback(),
                                       .max_len = max_length,
                                       .publisher = user,
                                       .compression = 6},
                                      factory, links);
}

inline void Receiving::Send(const std::string& user, const MessageHeader& header,
                            const std::vector<Record>& records) {
  const auto layer = SenderLayer(user);
  ASSERT_TRUE(layer) << link_errors.text();
  const auto message = layer->MessageNew(6);
  ASSERT_EQ(layer->MessageAppend(*message, OP_CODE_USER, user, true), MSG_SUCCESS);
  for (const Record& r : records) {
    ASSERT_EQ(layer->MessageAppend(*message, r.opcode, r.text, r.ends_block), MSG_SUCCESS);
  }
  ASSERT_EQ(layer->MessageSend("hub", "file", inbox.string(), header, *message, 0), MSG_SUCCESS)
      << link_errors.text();
}

inline short Receiving::Receive(uint32_t threads, uint32_t operations) {
  record = {};
  record.version = ADMINTOOL_REPLICATE_VERSION;
  record.errorrtn = errors.callback();
  record.msgrtn = messages.callback();
  if (transcript != nullptr) {
    record.errorrtn = record.msgrtn = transcript->callback();
    record.verbose = 1;
  }
  record.msgqueuertn = [](uint32_t) -> short { return 1; };
  record.connectparms = parameters_.c_str();
  record.receive = record.apply = record.deleted = record.batch = 1;
  record.threads = threads;
  if (!remote_output_file.empty()) record.remote_output_file_name = remote_output_file.c_str();
  record.operations = operations;
  record.more = 1;
  record.max_length = max_length;
  return DUZoderuSQL(&record);
}

inline size_t Receiving::Waiting() const {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(inbox), {}));
}

}  // namespace admintool::test
