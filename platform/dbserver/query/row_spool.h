// Rows that are written once and then read in any order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/function_ref.h"
#include "dbserver/query/stored_form.h"
#include "dbserver/types/status.h"
#include "dbserver/types/value.h"

namespace dbserver {

class ScratchFile;
class Transaction;

// Holds a bounded amount in memory. The rest goes to a temporary file of the database's file
// system, so that it is enciphered if the database is. A value longer than a block goes straight to
// the file, and is read back only as far as a reader asks.
class RowSpool {
 public:
  // Small, since filling fresh memory is slower than passing rows through the system's file cache.
  static constexpr size_t kDefaultMemory = size_t{2} << 20;
  // The bytes behind the rows of a block, which let a reader load a number in one piece.
  static constexpr size_t kSlack = 8;

  explicit RowSpool(Transaction& transaction, size_t memory = kDefaultMemory);
  ~RowSpool();

  // Every row has the same number of values. No row is appended after the first Read.
  Status Append(std::span<const Value> row);
  // The row that the statement is on, as ReadValue would read it, but without making its values.
  Status Append(sqlite3_stmt* statement, std::span<const StoredColumn> columns);
  int64_t size() const { return size_; }
  // Fastest in ascending order. Reuses the buffers of `row`.
  Status Read(int64_t index, Row& row);
  // The same without copies: the views are valid until the next Read. A value longer than `head`
  // bytes that lies in the file is read only as far as `head`, and its view is a head.
  Status Read(int64_t index, std::vector<ValueView>& row, size_t head = SIZE_MAX);
  // Rows from `index` on, as Read gives them, one after another into `views` (width() a row), up to
  // `most` of them and no further than their block: none from the first with a value whose bytes
  // lie in the file, which Read gives. Gives how many. The views are valid until the next Read or
  // ReadRun, and reading any of these rows with Read after is as fast as reading on.
  Result<size_t> ReadRun(int64_t index, size_t most, std::vector<ValueView>& views);
  size_t width() const { return width_; }
  // The bytes of one value from `offset` on, at most `room` of them; valid until the next Read.
  Result<std::string_view> ReadPiece(int64_t index, size_t column, uint64_t offset, size_t room);
  Result<std::vector<Row>> ReadAll();

 private:
  struct Block {
    int64_t end_row = 0;
    size_t size = 0;
    std::string bytes;  // empty if it is in the file
    int64_t file_offset = 0;
  };

  // Where `size` more bytes of the open block go. Inline, since it runs for every stored value.
  [[gnu::always_inline]] char* MakeRoom(size_t size) {
    if (open_.size() < open_size_ + size + kSlack) Grow(open_size_ + size + kSlack);
    return open_.data() + open_size_;
  }
  // A value whose bytes lie in the file.
  struct Far {
    size_t column = 0;
    Domain domain = Domain::kUnknown;
    uint64_t length = 0;
    int64_t file_offset = 0;
  };
  using ReadBytes = admintool::FunctionRef<Status(uint64_t offset, std::span<char> into)>;

  void Grow(size_t room);
  Status AppendValue(sqlite3_stmt* statement, int index, const StoredColumn& column);
  Status AppendStoredBytes(Domain domain, std::string_view bytes);
  Status AppendPieces(sqlite3_stmt* statement, int column, const StoredColumn& stored);
  Status AppendFar(Domain domain, uint64_t length, ReadBytes read);
  Status CloseBlock();
  Status Enter(int64_t index);
  // Makes `index` the row that is read next.
  Status MoveTo(int64_t index);
  template <typename Slot>
  Status ReadInto(int64_t index, std::vector<Slot>& row, size_t head);
  Status Load(const Far& far, Value& value, size_t head);
  Status Load(const Far& far, ValueView& view, size_t head);

  Transaction& transaction_;
  size_t memory_left_;
  std::unique_ptr<ScratchFile> file_;
  int64_t file_end_ = 0;
  std::vector<Block> blocks_;
  std::string open_;  // the block that is being written, and room behind it
  size_t open_size_ = 0;
  size_t width_ = 0;
  int64_t size_ = 0;
  Value converted_;    // of a stored value that is not taken as it is
  std::string piece_;  // a piece of a long value on its way between the table or file and a reader

  // Where reading has got to.
  std::string loaded_;
  int64_t loaded_block_ = -1;  // the number of the block in `loaded_`
  const char* unread_ = nullptr;
  int64_t next_row_ = 0;
  int64_t block_end_ = 0;
  std::vector<const char*> run_rows_;   // where each row of the last run begins
  int64_t run_first_ = 0;               // the index of its first
  std::vector<Far> far_;                // those of the row read last
  std::vector<std::string> far_bytes_;  // what views of them show
  std::vector<ValueView> piece_row_;
};

}  // namespace dbserver
