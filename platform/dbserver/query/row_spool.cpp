#include "dbserver/query/row_spool.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <utility>

#include "base/bytes.h"
#include "dbserver/query/stored_form.h"
#include "dbserver/txn/transaction.h"

namespace dbserver {
namespace {

constexpr size_t kBlockSize = size_t{60} << 10;
constexpr size_t kMaxTransfer = size_t{64} << 10;  // SQLite's files take at most a page at once

// A value begins with a byte that holds its form and its domain. Then come as many numbers as the
// form has: the word, the word and the zone, or the count of the bytes that follow.
enum Form : uint8_t { kNull = 0x00, kWord = 0x40, kZoned = 0x80, kBytes = 0xC0 };
constexpr uint8_t kFormMask = 0xC0;
static_assert((static_cast<uint8_t>(Domain::kLongNVarchar) & kFormMask) == 0);

// A number is the count of its bytes, then those bytes, the lowest first. Eight are always copied,
// so a block has kSlack behind it.
static_assert(RowSpool::kSlack == sizeof(uint64_t));
constexpr size_t kMaxHeaderSize = 1 + 2 * (1 + sizeof(uint64_t));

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

// The bytes are the spool's own, written a moment ago.
inline void Decode(const char*& at, ValueView& value) {
  const auto first = static_cast<uint8_t>(*at++);
  const auto domain = static_cast<Domain>(first & ~kFormMask);
  const auto form = static_cast<Form>(first & kFormMask);
  if (form == kNull) {
    value = ValueView::Null(domain);
    return;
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
}

void Decode(const char*& at, Value& value) {
  ValueView view;
  Decode(at, view);
  view.CopyTo(value);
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

Status RowSpool::Append(sqlite3_stmt* statement, std::span<const StoredColumn> columns) {
  if (open_size_ >= kBlockSize) TRY(CloseBlock());
  for (size_t i = 0; i < columns.size(); ++i) {
    sqlite3_value* stored = sqlite3_column_value(statement, static_cast<int>(i));
    const Type& type = columns[i].type;
    char* at = nullptr;
    if (sqlite3_value_type(stored) == SQLITE_NULL) {
      at = EncodeNull(MakeRoom(1), type.domain);
    } else if (columns[i].reading == Reading::kWord) {
      at = EncodeWord(MakeRoom(kMaxHeaderSize), type.domain, sqlite3_value_int64(stored));
    } else if (columns[i].reading == Reading::kBytes) {
      const std::string_view bytes = StoredBytes(stored);
      if (bytes.size() > kBlockSize) {
        AppendLongBytes(type.domain, bytes);
        continue;
      }
      at = EncodeBytes(MakeRoom(kMaxHeaderSize + bytes.size()), type.domain, bytes);
    } else {
      ReadValue(stored, type, converted_);
      at = Encode(MakeRoom(kMaxHeaderSize + converted_.bytes().size()), converted_);
    }
    open_size_ = at - open_.data();
  }
  width_ = columns.size();
  ++size_;
  return {};
}

// As EncodeBytes, but the room for the bytes is not filled before they are copied into it.
void RowSpool::AppendLongBytes(Domain domain, std::string_view bytes) {
  char* const at = MakeRoom(kMaxHeaderSize);
  *at = static_cast<char>(kBytes | static_cast<uint8_t>(domain));
  open_size_ = PutNumber(at + 1, bytes.size()) - open_.data();
  open_.resize(open_size_);
  open_.reserve(open_size_ + bytes.size() + 2 * kBlockSize);
  open_.append(bytes);
  open_size_ = open_.size();
  open_.resize(open_size_ + 2 * kBlockSize);  // room for the rest of the row
}

// Past a block, with room behind the long value for the rest of its row, which would otherwise
// copy it again.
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

Result<std::vector<Row>> RowSpool::ReadAll() {
  std::vector<Row> rows(size_);
  for (int64_t i = 0; i < size_; ++i) TRY(Read(i, rows[i]));
  return rows;
}

Status RowSpool::Read(int64_t index, Row& row) { return ReadInto(index, row); }

Status RowSpool::Read(int64_t index, std::vector<ValueView>& row) { return ReadInto(index, row); }

template <typename Slot>
Status RowSpool::ReadInto(int64_t index, std::vector<Slot>& row) {
  if (index < next_row_ || index >= block_end_) TRY(Enter(index));
  row.resize(width_);
  for (; next_row_ <= index; ++next_row_) {
    for (Slot& value : row) Decode(unread_, value);
  }
  return {};
}

}  // namespace dbserver
