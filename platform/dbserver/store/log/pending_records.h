// A transaction's log records until its commit (see records.h). They gather in memory; once that
// holds more than a threshold, the records move to a scratch file without a name, so that the
// server's memory does not grow with a transaction. The file is enciphered if the database is, and
// is never a part of the log: the store copies the records into the log at the commit, and a kill
// leaves behind nothing that recovery could read.
//
// Sizes and positions count the records as one string. A builder appends to tail(); Settle,
// between records, may move them to the file. Truncate cuts back to an earlier size. For one
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dbserver/store/log/records.h"
#include "dbserver/types/long_bytes.h"
#include "dbserver/types/status.h"

namespace dbserver {

class VirtualFile;

class PendingRecords {
 public:
  using ScratchMaker = std::function<Result<std::unique_ptr<VirtualFile>>()>;

  // How much is kept in memory unless VQ_LOG_RECORDS_IN_MEMORY gives another number of bytes.
  static constexpr size_t kDefaultThreshold = size_t{4} << 20;
  static size_t ConfiguredThreshold();

  explicit PendingRecords(ScratchMaker make_scratch, size_t threshold = ConfiguredThreshold());
  ~PendingRecords();
  PendingRecords(const PendingRecords&) = delete;
  PendingRecords& operator=(const PendingRecords&) = delete;

  size_t size() const { return spilled_ + tail_.size(); }
  bool empty() const { return size() == 0; }
  // The records since the last spill. Only a complete record may be left there.
  std::string& tail() { return tail_; }

  // Moves the records in memory to the file once they are more than the threshold. If the file
  // cannot take them, they stay in memory, and the file is tried again when they have doubled.
  void Settle();
  // Adds the record that `record` begins, whose body goes on with `bytes` and then `rest`. It goes
  // straight to the file, with what is in memory before it, and `bytes` are read in pieces, so that
  // memory never holds them whole. Between records. A failure adds nothing.
  Status AddInPieces(std::string record, const LongBytes& bytes, std::string_view rest);
  // Cuts the records back to `size`, which lies between two records.
  void Truncate(size_t size);
  void Clear();
  // How often Truncate has cut records off: while that has not changed, bytes stay as they were.
  uint64_t cuts() const { return cuts_; }

  // `count` bytes from `at`, which lie within size().
  Result<std::string> Read(size_t at, size_t count) const;

  // The records in order, for the commit. Valid while the records are not changed.
  class Reader;
  Reader Records() const;

 private:
  Status ReadSpilled(size_t at, std::span<char> bytes) const;
  Status Write(size_t at, std::string_view bytes);

  ScratchMaker make_scratch_;
  size_t threshold_;
  size_t next_spill_;
  std::unique_ptr<VirtualFile> file_;  // null until the first spill
  size_t spilled_ = 0;                 // the records in the file come first
  std::string tail_;
  uint64_t cuts_ = 0;
};

class PendingRecords::Reader final : public RecordSource, public RecordRest {
 public:
  explicit Reader(const PendingRecords& records) : records_(records) {}

  // A long record comes with the rest of its body in pieces.
  Result<std::optional<Record>> Next() override;
  // What follows in memory, once the records of the file have all been taken.
  std::string_view TakeHeld() override;

 private:
  Result<std::string_view> NextPiece() override;
  void EnterTail();
  Status Fill(size_t needed);
  Record TakeLong(size_t size);

  const PendingRecords& records_;
  size_t buffered_at_ = 0;  // where `buffer_` begins in the file
  size_t used_ = 0;         // of `buffer_`
  std::string buffer_;
  size_t rest_ = 0;  // of a long record's body, in the file behind `buffer_`
  std::string_view tail_;
  bool in_tail_ = false;
};

}  // namespace dbserver
