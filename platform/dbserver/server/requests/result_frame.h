#pragma once

#include <string_view>

#include "dbserver/types/status.h"
#include "dbwire/protocol.h"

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

  Code code = Code::kOk;
  int64_t row_count = 0;
  std::string message;  // in the client's character set

  // False if the client has gone.
  bool Send(int socket);
  bool SendError(int socket, Code error, std::string_view text);

 private:
  dbwire::Bytes frame_;
  dbwire::ByteWriter body_{frame_};
};

}  // namespace dbserver
