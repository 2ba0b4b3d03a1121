// Rows that are written once and then read in any order.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dbserver/types/status.h"
#include "dbserver/types/value.h"

namespace dbserver {

class ScratchFile;
class Transaction;

// Holds a bounded amount in memory. The rest goes to a temporary file of the database's file
// system, so that it is enciphered if the database is.
class RowSpool {
 public:
  static constexpr size_t kDefaultMemory = size_t{64} << 20;

  explicit RowSpool(Transaction& transaction, size_t memory = kDefaultMemory);
  ~RowSpool();

  // Every row has the same number of values. No row is appended after the first Read.
  Status Append(std::span<const Value> row);
  int64_t size() const { return size_; }
  // Fastest in ascending order. Reuses the buffers of `row`.
  Status Read(int64_t index, Row& row);

 private:
  struct Block {
    int64_t first_row = 0;
    std::string bytes;  // empty once it is in the file
    int64_t file_offset = 0;
    size_t file_size = 0;
  };

  Status CloseBlock();
  Status Enter(int64_t index);

  Transaction& transaction_;
  size_t memory_left_;
  std::unique_ptr<ScratchFile> file_;
  int64_t file_end_ = 0;
  std::vector<Block> blocks_;
  size_t width_ = 0;
  int64_t size_ = 0;

  // Where reading has got to.
  std::string loaded_;
  std::string_view unread_;
  int64_t next_row_ = 0;
  int64_t block_end_ = 0;
};

}  // namespace dbserver
