#include "dbserver/query/row_spool.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <utility>

#include "base/bytes.h"
#include "dbserver/query/stored_form.h"
#include "dbserver/query/table_bytes.h"
#include "dbserver/txn/transaction.h"

namespace dbserver {
namespace {

constexpr size_t kBlockSize = size_t{60} << 10;
constexpr size_t kMaxTransfer = size_t{64} << 10;  // SQLite's files take at most a page at once
constexpr size_t kLongPiece = size_t{256} << 10;   // what a long value is copied by

// A value begins with a byte that holds its form and its domain. Then come as many numbers as the
// form has: the word, the word and the zone, or the count of the bytes that follow.
enum Form : uint8_t { kNull = 0x00, kWord = 0x40, kZoned = 0x80, kBytes = 0xC0 };
constexpr uint8_t kFormMask = 0xC0;
static_assert((static_cast<uint8_t>(Domain::kLongNVarchar) & kFormMask) == 0);

// A number is the count of its bytes, then those bytes, the lowest first. Eight are always copied,
// so a block has kSlack behind it.
static_assert(RowSpool::kSlack == sizeof(uint64_t));
constexpr size_t kMaxHeaderSize = 1 + 2 * (1 + sizeof(uint64_t));

// A value whose bytes lie in the file is this byte, which no domain makes, then its domain, the
// count of its bytes and where they begin in the file.
constexpr uint8_t kFar = kNull | 0x3F;
static_assert(static_cast<uint8_t>(Domain::kLongNVarchar) < (kFar & ~kFormMask));
constexpr size_t kFarSize = 2 + 2 * (1 + sizeof(uint64_t));

char* PutNumber(char* at, uint64_t number) {
  const auto size = (std::bit_width(number) + CHAR_BIT - 1) / CHAR_BIT;
  *at = static_cast<char>(size);
  admintool::StoreLittle(at + 1, number);
  return at + 1 + size;
}

uint64_t TakeNumber(const char*& at) {
  const size_t size = static_cast<uint8_t>(*at);
  const auto number = admintool::LoadLittle<uint64_t>(at + 1);
  at += 1 + size;
  return size == sizeof number ? number : number & ((uint64_t{1} << size * CHAR_BIT) - 1);
}

char* EncodeNull(char* at, Domain domain) {
  *at = static_cast<char>(kNull | static_cast<uint8_t>(domain));
  return at + 1;
}

char* EncodeWord(char* at, Domain domain, uint64_t word) {
  *at = static_cast<char>(kWord | static_cast<uint8_t>(domain));
  return PutNumber(at + 1, word);
}

char* EncodeBytes(char* at, Domain domain, std::string_view bytes) {
  if (bytes.empty()) return EncodeWord(at, domain, 0);
  *at = static_cast<char>(kBytes | static_cast<uint8_t>(domain));
  at = PutNumber(at + 1, bytes.size());
  std::memcpy(at, bytes.data(), bytes.size());
  return at + bytes.size();
}

char* Encode(char* at, const Value& value) {
  if (value.is_null()) return EncodeNull(at, value.domain());
  if (!value.bytes().empty()) return EncodeBytes(at, value.domain(), value.bytes());
  if (value.zone() == 0) return EncodeWord(at, value.domain(), value.unsigned_integer());
  *at = static_cast<char>(kZoned | static_cast<uint8_t>(value.domain()));
  at = PutNumber(at + 1, value.unsigned_integer());
  return PutNumber(at, static_cast<uint16_t>(value.zone()));
}

// The bytes are the spool's own, written a moment ago. False for a value whose bytes lie in the
// file, which TakeFar reads on from `at`.
inline bool Decode(const char*& at, ValueView& value) {
  const auto first = static_cast<uint8_t>(*at++);
  const auto domain = static_cast<Domain>(first & ~kFormMask);
  const auto form = static_cast<Form>(first & kFormMask);
  if (form == kNull) {
    value = ValueView::Null(domain);
    return first != kFar;
  }
  const auto word = static_cast<int64_t>(TakeNumber(at));
  if (form == kWord) {
    value = {domain, word, 0, {}};
  } else if (form == kZoned) {
    value = {domain, word, static_cast<int16_t>(TakeNumber(at)), {}};
  } else {
    value = {domain, 0, 0, {at, static_cast<size_t>(word)}};
    at += word;
  }
  return true;
}

bool Decode(const char*& at, Value& value) {
  ValueView view;
  if (!Decode(at, view)) return false;
  view.CopyTo(value);
  return true;
}

}  // namespace

class ScratchFile {
 public:
  static Result<std::unique_ptr<ScratchFile>> Open(Transaction& transaction) {
    sqlite3_vfs* vfs = nullptr;
    sqlite3_file_control(TRY(transaction.Reader())->db(), "main", SQLITE_FCNTL_VFS_POINTER, &vfs);
    auto scratch = std::make_unique<ScratchFile>();
    scratch->storage_.resize(vfs->szOsFile / sizeof(std::max_align_t) + 1);
    constexpr int kFlags = SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                           SQLITE_OPEN_EXCLUSIVE | SQLITE_OPEN_DELETEONCLOSE;
    int granted = 0;
    TRY(Check(vfs->xOpen(vfs, nullptr, scratch->file(), kFlags, &granted)));
    return scratch;
  }

  ~ScratchFile() {
    if (!storage_.empty() && file()->pMethods != nullptr) file()->pMethods->xClose(file());
  }

  Status Write(int64_t offset, std::span<char> bytes) {
    return Transfer(file()->pMethods->xWrite, offset, bytes);
  }
  Status Read(int64_t offset, std::span<char> bytes) {
    return Transfer(file()->pMethods->xRead, offset, bytes);
  }

 private:
  static Status Check(int result) {
    if (result == SQLITE_OK) return {};
    return Fail(result == SQLITE_FULL ? Code::kDiskFull : Code::kIoError,
                "The temporary file for a large result failed: ", sqlite3_errstr(result), '.');
  }

  template <typename Method>
  Status Transfer(Method method, int64_t offset, std::span<char> bytes) {
    for (size_t done = 0; done < bytes.size(); done += kMaxTransfer) {
      const auto size = static_cast<int>(std::min(kMaxTransfer, bytes.size() - done));
      TRY(Check(method(file(), &bytes[done], size, offset + static_cast<int64_t>(done))));
    }
    return {};
  }

  sqlite3_file* file() { return reinterpret_cast<sqlite3_file*>(storage_.data()); }

  std::vector<std::max_align_t> storage_;
};

RowSpool::RowSpool(Transaction& transaction, size_t memory)
    : transaction_(transaction), memory_left_(memory) {}

RowSpool::~RowSpool() = default;

Status RowSpool::Append(std::span<const Value> row) {
  if (open_size_ >= kBlockSize) TRY(CloseBlock());
  size_t size = 0;
  for (const Value& value : row) size += kMaxHeaderSize + value.bytes().size();
  char* at = MakeRoom(size);
  for (const Value& value : row) at = Encode(at, value);
  open_size_ = at - open_.data();
  width_ = row.size();
  ++size_;
  return {};
}

// Room for the heads of all the values is made at once; only bytes need more. An integer is read
// with one call, and whether a value is NULL is asked only when its word or its bytes are empty, as
// those of a NULL are.
Status RowSpool::Append(sqlite3_stmt* statement, std::span<const StoredColumn> columns) {
  if (open_size_ >= kBlockSize) TRY(CloseBlock());
  const size_t heads = columns.size() * kMaxHeaderSize;
  char* at = MakeRoom(heads);
  for (size_t i = 0; i < columns.size(); ++i) {
    const StoredColumn& column = columns[i];
    const Domain domain = column.type.domain;
    const int index = static_cast<int>(i);
    if (column.pieces == nullptr && column.reading == Reading::kWord) {
      const int64_t word = sqlite3_column_int64(statement, index);
      const bool is_null = word == 0 && sqlite3_column_type(statement, index) == SQLITE_NULL;
      at = is_null ? EncodeNull(at, domain) : EncodeWord(at, domain, word);
      continue;
    }
    if (column.pieces == nullptr && column.reading == Reading::kBytes) {
      sqlite3_value* stored = sqlite3_column_value(statement, index);
      const void* bytes = sqlite3_value_blob(stored);
      if (bytes == nullptr && sqlite3_value_type(stored) == SQLITE_NULL) {
        at = EncodeNull(at, domain);
        continue;
      }
      const auto size = static_cast<size_t>(sqlite3_value_bytes(stored));
      if (size <= kBlockSize) {
        open_size_ = at - open_.data();
        at = EncodeBytes(MakeRoom(size + heads), domain, {static_cast<const char*>(bytes), size});
        continue;
      }
    }
    open_size_ = at - open_.data();
    TRY(AppendValue(statement, index, column));
    at = MakeRoom(heads);
  }
  open_size_ = at - open_.data();
  width_ = columns.size();
  ++size_;
  return {};
}

// Any value, as ReadValue would read it.
Status RowSpool::AppendValue(sqlite3_stmt* statement, int index, const StoredColumn& column) {
  if (column.pieces != nullptr) return AppendPieces(statement, index, column);
  sqlite3_value* stored = sqlite3_column_value(statement, index);
  if (column.reading == Reading::kBytes && sqlite3_value_type(stored) != SQLITE_NULL) {
    return AppendStoredBytes(column.type.domain, StoredBytes(stored));
  }
  ReadValue(stored, column.type, converted_);
  open_size_ =
      Encode(MakeRoom(kMaxHeaderSize + converted_.bytes().size()), converted_) - open_.data();
  return {};
}

Status RowSpool::AppendStoredBytes(Domain domain, std::string_view bytes) {
  if (bytes.size() > kBlockSize) {
    return AppendFar(domain, bytes.size(), [&](uint64_t offset, std::span<char> into) {
      bytes.copy(into.data(), into.size(), offset);
      return Status();
    });
  }
  open_size_ = EncodeBytes(MakeRoom(kMaxHeaderSize + bytes.size()), domain, bytes) - open_.data();
  return {};
}

// The statement gives the storage class of the value, and the table its bytes.
Status RowSpool::AppendPieces(sqlite3_stmt* statement, int column, const StoredColumn& stored) {
  const Domain domain = stored.type.domain;
  const auto* named = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  const std::string_view storage_class = named != nullptr ? named : "null";
  if (storage_class == "null") {
    open_size_ = EncodeNull(MakeRoom(1), domain) - open_.data();
    return {};
  }
  TableBytes& table = *stored.pieces;
  const int64_t row_id = sqlite3_column_int64(statement, stored.row_id);
  const bool in_pieces = (storage_class == "text" || storage_class == "blob") && table.Open(row_id);
  if (!in_pieces) return AppendStoredBytes(domain, StoredBytes(TRY(table.Whole(row_id))));
  if (table.size() > kBlockSize) {
    return AppendFar(domain, table.size(), [&](uint64_t offset, std::span<char> into) {
      return table.Read(offset, into);
    });
  }
  piece_.resize(table.size());
  TRY(table.Read(0, piece_));
  return AppendStoredBytes(domain, piece_);
}

// Copies the value into the file a piece at a time, and leaves a reference to it in the block.
Status RowSpool::AppendFar(Domain domain, uint64_t length, ReadBytes read) {
  if (!file_) file_ = TRY(ScratchFile::Open(transaction_));
  const int64_t start = file_end_;
  piece_.resize(std::min<uint64_t>(length, kLongPiece));
  for (uint64_t done = 0; done < length;) {
    const std::span<char> piece(piece_.data(), std::min<uint64_t>(length - done, piece_.size()));
    TRY(read(done, piece));
    TRY(file_->Write(start + static_cast<int64_t>(done), piece));
    done += piece.size();
  }
  file_end_ = start + static_cast<int64_t>(length);
  // The piece buffer is kept small: a short value does not need it, and a long one is read anew.
  if (piece_.size() > kBlockSize) std::string().swap(piece_);

  char* at = MakeRoom(kFarSize);
  *at++ = static_cast<char>(kFar);
  *at++ = static_cast<char>(domain);
  at = PutNumber(at, length);
  open_size_ = PutNumber(at, static_cast<uint64_t>(start)) - open_.data();
  return {};
}

// Past a block, with room behind a value that is longer than the rest of its row, which would
// otherwise copy it again.
void RowSpool::Grow(size_t room) {
  const size_t block_room = 2 * kBlockSize;
  open_.resize(room > block_room ? room + block_room
                                 : std::max(room, std::min(2 * room, block_room)));
}

Status RowSpool::CloseBlock() {
  Block block{.end_row = size_, .size = open_size_};
  if (open_size_ <= memory_left_) {
    memory_left_ -= open_size_;
    block.bytes.assign(open_, 0, open_size_ + kSlack);
  } else {
    if (!file_) file_ = TRY(ScratchFile::Open(transaction_));
    TRY(file_->Write(file_end_, {open_.data(), open_size_}));
    block.file_offset = std::exchange(file_end_, file_end_ + static_cast<int64_t>(open_size_));
  }
  blocks_.push_back(std::move(block));
  open_size_ = 0;
  // A block that one long value made large is not kept as room for the next.
  if (open_.size() > 2 * kBlockSize) std::string().swap(open_);
  return {};
}

Status RowSpool::Enter(int64_t index) {
  const auto block = std::ranges::upper_bound(blocks_, index, {}, &Block::end_row);
  block_end_ = 0;
  run_rows_.clear();  // they may lie in the bytes that are about to be replaced
  if (block == blocks_.end()) {
    unread_ = open_.data();
  } else if (!block->bytes.empty()) {
    unread_ = block->bytes.data();
  } else {
    // A long value is read in many pieces, each of which comes back to its row.
    const auto number = static_cast<int64_t>(block - blocks_.begin());
    if (number != loaded_block_) {
      loaded_block_ = -1;
      loaded_.resize(block->size + kSlack);
      TRY(file_->Read(block->file_offset, {loaded_.data(), block->size}));
      loaded_block_ = number;
    }
    unread_ = loaded_.data();
  }
  next_row_ = block == blocks_.begin() ? 0 : block[-1].end_row;
  block_end_ = block == blocks_.end() ? size_ : block->end_row;
  return {};
}

// A row of the last run is found where it began, within the block that is loaded.
Status RowSpool::MoveTo(int64_t index) {
  if (index >= run_first_ && index < next_row_ &&
      static_cast<uint64_t>(index - run_first_) < run_rows_.size()) {
    unread_ = run_rows_[index - run_first_];
    next_row_ = index;
    return {};
  }
  if (index < next_row_ || index >= block_end_) TRY(Enter(index));
  ValueView skipped;
  const char* at = unread_;
  for (; next_row_ < index; ++next_row_) {
    for (size_t i = 0; i < width_; ++i) {
      if (Decode(at, skipped)) continue;
      ++at;  // the domain
      TakeNumber(at);
      TakeNumber(at);
    }
  }
  unread_ = at;
  return {};
}

Result<size_t> RowSpool::ReadRun(int64_t index, size_t most, std::vector<ValueView>& views) {
  run_rows_.clear();
  if (index >= size_ || most == 0) return 0;
  TRY(MoveTo(index));
  most = std::min<uint64_t>(most, block_end_ - index);
  if (views.size() < most * width_) views.resize(most * width_);
  run_first_ = index;
  far_.clear();
  const char* at = unread_;
  ValueView* into = views.data();
  size_t rows = 0;
  for (; rows < most; ++rows) {
    const char* const row = at;
    bool plain = true;
    for (size_t i = 0; i < width_ && plain; ++i) plain = Decode(at, into[i]);
    if (!plain) {
      at = row;
      break;
    }
    run_rows_.push_back(row);
    into += width_;
  }
  unread_ = at;
  next_row_ = index + static_cast<int64_t>(rows);
  return rows;
}

Result<std::vector<Row>> RowSpool::ReadAll() {
  std::vector<Row> rows(size_);
  for (int64_t i = 0; i < size_; ++i) TRY(Read(i, rows[i]));
  return rows;
}

Status RowSpool::Read(int64_t index, Row& row) { return ReadInto(index, row, SIZE_MAX); }

Status RowSpool::Read(int64_t index, std::vector<ValueView>& row, size_t head) {
  return ReadInto(index, row, head);
}

Result<std::string_view> RowSpool::ReadPiece(int64_t index, size_t column, uint64_t offset,
                                             size_t room) {
  TRY(ReadInto(index, piece_row_, 0));
  const auto far = std::ranges::find(far_, column, &Far::column);
  if (far == far_.end()) {
    const std::string_view bytes = piece_row_.at(column).bytes();
    return bytes.substr(std::min<uint64_t>(offset, bytes.size()), room);
  }
  const uint64_t start = std::min(offset, far->length);
  piece_.resize(std::min<uint64_t>(far->length - start, room));
  TRY(file_->Read(far->file_offset + static_cast<int64_t>(start), piece_));
  return std::string_view(piece_);
}

template <typename Slot>
Status RowSpool::ReadInto(int64_t index, std::vector<Slot>& row, size_t head) {
  if (index < next_row_ || index >= block_end_) TRY(MoveTo(index));
  row.resize(width_);
  // Read through a copy of the position, which the stores into the row could otherwise overwrite
  // as far as the compiler knows.
  const char* at = unread_;
  for (; next_row_ <= index; ++next_row_) {
    far_.clear();
    for (size_t i = 0; i < width_; ++i) {
      if (Decode(at, row[i])) continue;
      Far& far = far_.emplace_back(Far{.column = i});
      far.domain = static_cast<Domain>(*at++);
      far.length = TakeNumber(at);
      far.file_offset = static_cast<int64_t>(TakeNumber(at));
    }
  }
  unread_ = at;
  if (far_bytes_.size() < far_.size()) far_bytes_.resize(far_.size());
  for (const Far& far : far_) TRY(Load(far, row[far.column], head));
  return {};
}

Status RowSpool::Load(const Far& far, Value& value, size_t /*head*/) {
  value.SetBytes({}, far.domain);
  std::string& bytes = value.mutable_bytes();
  bytes.resize(far.length);
  return file_->Read(far.file_offset, bytes);
}

Status RowSpool::Load(const Far& far, ValueView& view, size_t head) {
  std::string& bytes = far_bytes_[&far - far_.data()];
  bytes.resize(std::min<uint64_t>(far.length, head));
  // A buffer that held a whole value is not kept for the heads of the next.
  if (bytes.capacity() > kLongPiece && bytes.size() <= kLongPiece) bytes.shrink_to_fit();
  TRY(file_->Read(far.file_offset, bytes));
  view = bytes.size() == far.length ? ValueView(far.domain, 0, 0, bytes)
                                    : ValueView::Head(far.domain, bytes, far.length);
  return {};
}

}  // namespace dbserver
