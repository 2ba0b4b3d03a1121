// Out-of-band messages: a remote agent's own output log, sent to its consolidated database, passed
// on by databases in the middle of a hierarchy, and appended there to the remote output file. Such
// a message carries no operations and is not counted in the replication state. Its body holds an
// "A" record, the path of agents it passed (the latest first, the writer last), and an "L" record,
// the log's tail. All of it runs on the agent's loop thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"
#include "replication/message/layer.h"
#include "replication/message/settings.h"

namespace admintool {

// The names of a body's path, the latest agent first; none when a record is damaged (reported
// with 6673 by the caller) or there is no path.
std::optional<std::vector<std::string>> OOBPath(std::string_view body);
// The agent that wrote the log: the path's last name, cut to `max_len` characters; empty without.
std::string OOBGetSender(std::string_view body, size_t max_len = 128);

struct PutOutOfBandSetup {
  MSG_CALLBACK errorrtn = nullptr;
  MSG_CALLBACK msgrtn = nullptr;
  a_message_layer* layer = nullptr;
  uint32_t max_msg_len = 0;
  int compression = 0;
  LinkSettingsFactory* factory = nullptr;
  std::string log_file;  // the agent's own output log
  std::string publisher;
  std::string consolidate_id, consolidate_type, consolidate_addr;
  uint32_t (*reset_error_count)() = nullptr;  // errors since the last call, which clears them
};

// Sends the tail of the output log when the settings of the consolidated user's link type ask for
// it ("output_log_send_now"), or after a pass that reported errors ("output_log_send_on_error").
class PutOutOfBand {
 public:
  // Null, with the reason reported, when the settings cannot be had or are not valid, or the first
  // poll fails.
  static std::unique_ptr<PutOutOfBand> Init(PutOutOfBandSetup setup);

  // False only when the message could not be built; a link that refuses it is reported.
  bool Poll();
  // Passes a received body on to the consolidated database with this database's name put in
  // front of its path. False, reported, when the message cannot be built, its log does not fit
  // or the link refuses it.
  bool Relay(std::string_view body);

 private:
  explicit PutOutOfBand(PutOutOfBandSetup setup) : setup_(std::move(setup)) {}
  bool ReadLogTail(std::string& tail) const;
  bool Send(a_send_message& message, uint32_t report);
  void SetSendNow(std::string_view value);

  PutOutOfBandSetup setup_;
  std::unique_ptr<LinkSettings> settings_;
  bool send_on_error_ = false;
  size_t max_send_size_ = 0;
};

// Appends received output logs to the remote output file.
class GetOutOfBand {
 public:
  // With `truncate` the file starts empty; a file that cannot be made is reported.
  GetOutOfBand(std::string file_name, bool truncate, MSG_CALLBACK errorrtn);
  // False, reported with 10623, when the file cannot be written.
  bool Write(std::string_view body);

 private:
  std::string file_name_;
  MSG_CALLBACK errorrtn_;
};

}  // namespace admintool
