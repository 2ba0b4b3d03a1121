#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "base/files/unique_fd.h"
#include "dbserver/types/status.h"

namespace dbserver {

class Transaction;

// The file, FIFO or server pipe at the far end of a LOAD or an UNLOAD. Every wait for a partner
// ends when the transaction's request is cancelled.
//
// A server pipe has a name that begins with "\\.\pipe\" and is no file: it joins the one statement
// of this server that writes to the name with the one that reads from it.
class Channel {
 public:
  enum class Direction : uint8_t { kRead, kWrite };

  static bool IsServerPipe(const std::string& name);

  explicit Channel(Transaction& transaction) : transaction_(transaction) {}
  // Removes a regular file that was opened for writing and not finished.
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Writing creates or empties a regular file, but none that a running database has locked.
  Status Open(std::string name, Direction direction);

  // These move fewer bytes than asked only at the end of the input, or after a failure.
  size_t Read(admintool::MutableByteView bytes);
  size_t Write(admintool::ByteView bytes);
  // Closes the output and keeps it.
  Status Finish();

  const std::string& name() const { return name_; }
  // The first failure of a Read or a Write.
  const Status& status() const { return status_; }

 private:
  Status JoinServerPipe(Direction direction);
  Status OpenInput();
  Status OpenOutput();
  Status Await(short event);

  Transaction& transaction_;
  std::string name_;
  admintool::UniqueFd fd_;
  bool unfinished_file_ = false;
  Status status_;
};

}  // namespace dbserver
