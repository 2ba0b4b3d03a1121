#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "dbserver/types/status.h"
#include "dbwire/frame_channel.h"

namespace dbserver {

// The answer to one request: a code, a row count, a message, and a body that the request defines.
class ResultFrame {
 public:
  ResultFrame() { Clear(); }
  ResultFrame(const ResultFrame&) = delete;
  ResultFrame& operator=(const ResultFrame&) = delete;

  // Success, with an empty body.
  void Clear();
  dbwire::ByteWriter& body() { return body_; }

  // Bytes that are sent behind the body, after those attached before, without being copied. They
  // must stay as they are until the frame is sent or cleared.
  void Attach(admintool::ByteView bytes) { pieces_.push_back(bytes); }
  // Memory for bytes to be read into and attached, such as pages of a file. It holds whatever it
  // held, and lasts until the next call or Clear.
  admintool::MutableByteView Room(size_t size);

  Code code = Code::kOk;
  int64_t row_count = 0;
  std::string message;  // in the client's character set

  // False if the client has gone.
  bool Send(dbwire::FrameChannel& channel);
  bool SendError(dbwire::FrameChannel& channel, Code error, std::string_view text);
  // On a socket that serves no connection.
  bool SendError(int socket, Code error, std::string_view text);

 private:
  dbwire::Bytes frame_;
  dbwire::ByteWriter body_{frame_};
  std::vector<admintool::ByteView> pieces_;  // the frame's own bytes, then those attached
  std::unique_ptr<uint8_t[]> room_;
  size_t room_size_ = 0;
};

}  // namespace dbserver
