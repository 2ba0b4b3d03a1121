#include "dbserver/store/log/pending_records.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "dbserver/store/vfs/files.h"

namespace dbserver {
namespace {

constexpr char kThresholdSetting[] = "VQ_LOG_RECORDS_IN_MEMORY";
// How much of the file the commit reads at a time.
constexpr size_t kBytesPerRead = size_t{256} << 10;
// A longer record is read in pieces of that size.
constexpr size_t kLongRecord = 4 * kBytesPerRead;

MutableByteView BytesOf(std::span<char> text) {
  return {reinterpret_cast<uint8_t*>(text.data()), text.size()};
}

}  // namespace

size_t PendingRecords::ConfiguredThreshold() {
  static const size_t threshold = [] {
    const char* setting = std::getenv(kThresholdSetting);
    size_t bytes = 0;
    if (setting == nullptr) return kDefaultThreshold;
    const std::string_view text(setting);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
    return error == std::errc() && end == text.data() + text.size() ? bytes : kDefaultThreshold;
  }();
  return threshold;
}

PendingRecords::PendingRecords(ScratchMaker make_scratch, size_t threshold)
    : make_scratch_(std::move(make_scratch)), threshold_(threshold), next_spill_(threshold) {}

PendingRecords::~PendingRecords() = default;

void PendingRecords::Settle() {
  if (tail_.size() <= next_spill_) return;
  const bool written = [&] {
    if (!file_) {
      Result<std::unique_ptr<VirtualFile>> file = make_scratch_();
      if (!file.ok()) return false;
      file_ = file.Take();
    }
    return file_->Write(spilled_, admintool::AsBytes(tail_)).ok();
  }();
  if (!written) {
    next_spill_ = 2 * tail_.size();
    return;
  }
  spilled_ += tail_.size();
  next_spill_ = threshold_;
  // A record much larger than the rest would otherwise keep its memory.
  if (tail_.capacity() > 2 * threshold_) tail_ = {};
  tail_.clear();
}

Status PendingRecords::Write(size_t at, std::string_view bytes) {
  if (!file_) file_ = TRY(make_scratch_());
  return file_->Write(at, admintool::AsBytes(bytes));
}

Status PendingRecords::AddInPieces(std::string record, const LongBytes& bytes,
                                   std::string_view rest) {
  const uint64_t body = RecordSize(record) - kRecordHeadSize + bytes.size() + rest.size();
  if (body > UINT32_MAX) return Fail(Code::kStringTruncation, "A row is too long to log.");
  SetBodySize(record, static_cast<uint32_t>(body));
  size_t at = spilled_;
  TRY(Write(at, tail_));
  at += tail_.size();
  TRY(Write(at, record));
  at += record.size();
  std::string piece;
  for (uint64_t offset = 0; offset < bytes.size(); offset += piece.size()) {
    piece.resize(std::min<uint64_t>(kBytesPerRead, bytes.size() - offset));
    TRY(bytes.Read(offset, piece));
    TRY(Write(at, piece));
    at += piece.size();
  }
  TRY(Write(at, rest));
  spilled_ = at + rest.size();
  next_spill_ = threshold_;
  if (tail_.capacity() > 2 * threshold_) tail_ = {};
  tail_.clear();
  return {};
}

// Bytes beyond the spilled ones may stay in the file: they are written over before they count.
void PendingRecords::Truncate(size_t size) {
  if (size >= this->size()) return;
  ++cuts_;
  if (size >= spilled_) {
    tail_.resize(size - spilled_);
  } else {
    spilled_ = size;
    tail_.clear();
  }
}

void PendingRecords::Clear() {
  file_.reset();
  spilled_ = 0;
  tail_ = {};
  next_spill_ = threshold_;
  ++cuts_;
}

Status PendingRecords::ReadSpilled(size_t at, std::span<char> bytes) const {
  if (TRY(file_->Read(at, BytesOf(bytes))) == bytes.size()) return {};
  return Fail(Code::kIoError, "The scratch file of the transaction log's records is too short.");
}

Result<std::string> PendingRecords::Read(size_t at, size_t count) const {
  std::string bytes(count, '\0');
  const size_t from_file = at < spilled_ ? std::min(count, spilled_ - at) : 0;
  if (from_file > 0) TRY(ReadSpilled(at, std::span(bytes).first(from_file)));
  const size_t tail_at = at + from_file - spilled_;
  std::memcpy(bytes.data() + from_file, tail_.data() + tail_at, count - from_file);
  return bytes;
}

PendingRecords::Reader PendingRecords::Records() const { return Reader(*this); }

// The file holds whole records, and so does the tail: no record lies across both.
Result<std::optional<Record>> PendingRecords::Reader::Next() {
  if (rest_ > 0) {  // the pieces that were not taken
    buffered_at_ += buffer_.size() + rest_;
    buffer_.clear();
    used_ = rest_ = 0;
  }
  EnterTail();
  if (in_tail_) {
    if (tail_.empty()) return std::optional<Record>();
    return std::optional(TakeRecord(tail_));
  }
  TRY(Fill(kRecordHeadSize));
  const size_t size = RecordSize(std::string_view(buffer_).substr(used_));
  if (size > kLongRecord) return std::optional(TakeLong(size));
  TRY(Fill(size));
  std::string_view rest = std::string_view(buffer_).substr(used_);
  const size_t before = rest.size();
  const Record record = TakeRecord(rest);
  used_ += before - rest.size();
  return std::optional(record);
}

std::string_view PendingRecords::Reader::TakeHeld() {
  if (rest_ > 0) return {};
  EnterTail();
  return in_tail_ ? std::exchange(tail_, {}) : std::string_view();
}

// Once every record of the file has been taken, the rest are read from memory.
void PendingRecords::Reader::EnterTail() {
  if (in_tail_ || buffered_at_ + used_ != records_.spilled_) return;
  in_tail_ = true;
  buffer_ = {};
  tail_ = records_.tail_;
}

// The record's body begins with what the buffer holds of it, and goes on in pieces.
Record PendingRecords::Reader::TakeLong(size_t size) {
  const std::string_view held = std::string_view(buffer_).substr(used_, size);
  const Record head = PeekRecord(held);
  used_ += held.size();
  rest_ = size - held.size();
  return {head.operation, head.table, head.body, rest_ > 0 ? this : nullptr};
}

Result<std::string_view> PendingRecords::Reader::NextPiece() {
  if (rest_ == 0) return std::string_view();
  buffered_at_ += buffer_.size();
  used_ = std::min(kBytesPerRead, rest_);
  buffer_.resize(used_);
  TRY(records_.ReadSpilled(buffered_at_, buffer_));
  rest_ -= used_;
  return std::string_view(buffer_);
}

// Makes the buffer hold at least `needed` bytes beyond those used, as far as the file has them.
Status PendingRecords::Reader::Fill(size_t needed) {
  if (buffer_.size() - used_ >= needed) return {};
  buffer_.erase(0, used_);
  buffered_at_ += used_;
  used_ = 0;
  const size_t start = buffered_at_ + buffer_.size();
  const size_t wanted = std::max(needed - buffer_.size(), kBytesPerRead);
  const size_t count = std::min(wanted, records_.spilled_ - start);
  if (buffer_.size() + count < needed) {
    return Fail(Code::kInternal, "A record of the transaction log is cut short.");
  }
  buffer_.resize(buffer_.size() + count);
  return records_.ReadSpilled(start, std::span(buffer_).last(count));
}

}  // namespace dbserver
