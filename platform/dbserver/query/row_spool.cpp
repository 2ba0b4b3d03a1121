#include "dbserver/query/row_spool.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "dbserver/txn/transaction.h"

namespace dbserver {
namespace {

constexpr size_t kBlockSize = size_t{32} << 10;
constexpr size_t kMaxTransfer = size_t{64}
                                << 10;  // SQLite's files take no more than a page at once

// A value is its domain and its form, then what the form says.
enum class Form : char { kNull, kWord, kZoned, kBytes };
constexpr size_t kMaxHeaderSize = 2 + sizeof(int64_t) + sizeof(int16_t);

template <typename Number>
void Put(char*& at, Number number) {
  admintool::StoreLittle(at, number);
  at += sizeof number;
}

template <typename Number>
Number Take(std::string_view& bytes) {
  const auto number = admintool::LoadLittle<Number>(bytes.data());
  bytes.remove_prefix(sizeof number);
  return number;
}

void Encode(const Value& value, std::string& block) {
  char header[kMaxHeaderSize];
  char* at = header;
  const Form form = value.is_null()          ? Form::kNull
                    : !value.bytes().empty() ? Form::kBytes
                    : value.zone() != 0      ? Form::kZoned
                                             : Form::kWord;
  *at++ = static_cast<char>(value.domain());
  *at++ = static_cast<char>(form);
  if (form == Form::kBytes) {
    Put(at, value.bytes().size());
  } else if (form != Form::kNull) {
    Put(at, value.integer());
    if (form == Form::kZoned) Put(at, value.zone());
  }
  block.append(header, at - header);
  if (form == Form::kBytes) block += value.bytes();
}

// The bytes are the spool's own, written a moment ago.
void Decode(std::string_view& bytes, Value& value) {
  const auto domain = static_cast<Domain>(Take<uint8_t>(bytes));
  const auto form = static_cast<Form>(Take<char>(bytes));
  if (form == Form::kNull) return value.SetNull(domain);
  const auto word = Take<int64_t>(bytes);
  if (form == Form::kWord) return value.SetInteger(word, domain);
  if (form == Form::kZoned) {
    value = Value::Zoned(word, Take<int16_t>(bytes));
    return;
  }
  value.SetBytes(bytes.substr(0, word), domain);
  bytes.remove_prefix(word);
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

  Status Write(int64_t offset, std::string& bytes) {
    return Transfer(file()->pMethods->xWrite, offset, bytes);
  }
  Status Read(int64_t offset, std::string& bytes) {
    return Transfer(file()->pMethods->xRead, offset, bytes);
  }

 private:
  static Status Check(int result) {
    if (result == SQLITE_OK) return {};
    return Fail(result == SQLITE_FULL ? Code::kDiskFull : Code::kIoError,
                "The temporary file for a large result failed: ", sqlite3_errstr(result), '.');
  }

  template <typename Method>
  Status Transfer(Method method, int64_t offset, std::string& bytes) {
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
  if (blocks_.empty()) {
    blocks_.emplace_back();
    width_ = row.size();
  } else if (blocks_.back().bytes.size() >= kBlockSize) {
    TRY(CloseBlock());
    blocks_.push_back({size_});
    blocks_.back().bytes.reserve(kBlockSize + kBlockSize / 8);
  }
  for (const Value& value : row) Encode(value, blocks_.back().bytes);
  ++size_;
  return {};
}

Status RowSpool::CloseBlock() {
  Block& block = blocks_.back();
  if (block.bytes.capacity() <= memory_left_) {
    memory_left_ -= block.bytes.capacity();
    return {};
  }
  if (!file_) file_ = TRY(ScratchFile::Open(transaction_));
  TRY(file_->Write(file_end_, block.bytes));
  block.file_offset = file_end_;
  block.file_size = block.bytes.size();
  file_end_ += std::ssize(block.bytes);
  std::string().swap(block.bytes);
  return {};
}

Status RowSpool::Enter(int64_t index) {
  const auto next = std::ranges::upper_bound(blocks_, index, {}, &Block::first_row);
  const Block& block = next[-1];
  block_end_ = 0;
  if (block.file_size > 0) {
    loaded_.resize(block.file_size);
    TRY(file_->Read(block.file_offset, loaded_));
  }
  unread_ = block.file_size > 0 ? loaded_ : block.bytes;
  next_row_ = block.first_row;
  block_end_ = next == blocks_.end() ? size_ : next->first_row;
  return {};
}

Status RowSpool::Read(int64_t index, Row& row) {
  if (index < next_row_ || index >= block_end_) TRY(Enter(index));
  row.resize(width_);
  for (; next_row_ <= index; ++next_row_) {
    for (Value& value : row) Decode(unread_, value);
  }
  return {};
}

}  // namespace dbserver
