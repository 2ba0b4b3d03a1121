#include "log/source/log_stream.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "messages/storage.h"

namespace admintool {
namespace {

constexpr uint32_t kFirstDataPage = 1;
constexpr size_t kAppendStep = 64 * 1024;

}  // namespace

void LogStream::RL_Skip(size_t size) {
  Expect(size);
  if (size == 0 || offset_ + size >= fast_limit_) return ReadAcrossPages(nullptr, size);
  offset_ += size;
  record_size_ += size;
  relevant_offset_ = RL_GetCurrentRedoPos();
}

void LogStream::Append(std::string& bytes, size_t size) {
  Expect(size);
  while (size > 0) {
    const size_t step = std::min(size, kAppendStep);
    bytes.resize(bytes.size() + step);
    RL_Read(&bytes[bytes.size() - step], step);
    size -= step;
  }
}

// Without this test, each false length that forced recovery tries would have it read to the end.
void LogStream::Expect(size_t size) {
  if (size == 0 || (pages_.online() && !context_.recovering)) return;
  if (RL_GetCurrentRedoPos() + size > pages_.KnownEndOfData()) EndOfData();
}

void LogStream::ReadAcrossPages(char* buffer, size_t size) {
  const size_t dump_size = context_.sinfo.debug ? context_.sinfo.debug_dump_size : 0;
  while (size > 0) {
    if (!page_valid_) read_page();
    const size_t count = std::min(size, free_ - offset_);
    const auto* bytes = reinterpret_cast<const char*>(page_.data() + offset_);
    if (buffer != nullptr) buffer = std::copy_n(bytes, count, buffer);
    if (dump_.size() < dump_size) dump_.append(bytes, std::min(count, dump_size - dump_.size()));
    offset_ += count;
    record_size_ += count;
    size -= count;
    if (size == 0) relevant_offset_ = RL_GetCurrentRedoPos();
    if (offset_ == free_) LeavePage(size > 0);
  }
}

// The stream stays on a page that is not full and has no successor: the server may yet add to it,
// and the next log begins at its free offset.
void LogStream::LeavePage(bool more_wanted) {
  InvalidatePage();
  if (free_ >= header().full_offset || pages_.HasFilePage(page_no_ + 1)) {
    GoTo(page_no_ + 1, header().empty_offset);
  } else if (more_wanted) {
    EndOfData();
  }
}

void LogStream::read_page() {
  if (RL_EndOfRedo()) suicide(kScanEndOfLog);
  if (loaded_page_no_ != page_no_) {
    loaded_page_no_ = kNoPage;
    page_.resize(header().page_size);
    if (!pages_.RP_ReadPage(page_, page_no_)) EndOfData();
    CheckPage();
    if (!pages_.online() || free_ == header().full_offset) loaded_page_no_ = page_no_;
  }
  if (offset_ < header().empty_offset || offset_ > free_) suicide(kScanCorrupt);
  page_valid_ = true;
  fast_limit_ = context_.sinfo.debug ? 0 : free_;
}

void LogStream::CheckPage() {
  LogPages& log = pages_.current();
  if (!log.Decipher(page_, page_no_)) FailPage(msg::kLogIsDamaged);
  free_ = log.GetFree(page_);
  if (free_ < header().empty_offset || free_ > header().full_offset) {
    FailPage(msg::kLogBadFreeOffset);
  }
}

void LogStream::FailPage(uint32_t message) {
  pages_skipped_ = true;
  damaged_page_no_ = page_no_;
  context_.Error(message);
  FailAt(RL_GetCurrentRedoPos() - 1);
}

// Behind a byte that ended a page the stream already stands on the next one, so the position of
// the byte itself is the one just behind the last read.
void LogStream::FailAtLastByte() const { FailAt(relevant_offset_ - 1); }

void LogStream::FailAt(a_redo_pos pos) const {
  if (!context_.recovering) context_.Error(msg::kLogDamageAt, context_.Position(pos));
  suicide(kScanCorrupt);
}

void LogStream::EndOfData() {
  const bool between_records = record_size_ == 0;
  if (looking_back_ > 0) suicide(kScanCorrupt);
  if (context_.recovering) suicide(between_records ? kScanDone : kScanCorrupt);
  if (!pages_.online()) EndOfFile(between_records);
  Restore(record_start_);
  suicide(kScanEndOfLog);
}

void LogStream::EndOfFile(bool between_records) {
  const a_scan_log& sinfo = context_.sinfo;
  if (context_.settings.replay_msg) {
    MessageByID(sinfo.logrtn, msg::kLogFileReplayed, pages_.logname());
  }
  MessageByID(context_.log_rtn(), msg::kLogEndsAt,
              context_.Position(record_start_.relevant_offset));

  // A log file holds whole pages, and the server ends each of its writes behind a whole record. A
  // file that ends otherwise has lost what followed: it was cut short, or a crash came before the
  // server tidied its log, or a length is damaged. Forced recovery starts from the record, and
  // the end that it then comes to once more is the end.
  const a_redo_pos partial = pages_.PartialPagePos();
  if (partial != kNoRedoPos && !std::exchange(partial_page_met_, true)) {
    context_.Error(msg::kLogPartialPage, pages_.logname(), context_.Position(partial));
    FailAtEnd();
  }
  if (!between_records) {
    context_.Error(msg::kLogRecordCutOff, pages_.logname(),
                   context_.Position(PositionOf(record_start_)));
    FailAtEnd();
  }
  Restore(record_start_);
  if (sinfo.read_mode == OFFLINE_MODE && !context_.trans_multi_logs()) suicide(kScanDone);

  const short result = pages_.MoveToNextLog();
  if (result == kScanNextLog) RL_MoveToStart();
  suicide(result);
}

void LogStream::FailAtEnd() {
  if (context_.sinfo.force_recovery) Restore(record_start_);
  suicide(kScanCorrupt);
}

a_redo_pos LogStream::PositionOf(const Place& place) const {
  return header().redo_begin + a_redo_pos{place.page_no} * header().page_size + place.offset;
}

void LogStream::GoTo(uint32_t page_no, uint32_t offset) {
  InvalidatePage();
  page_no_ = page_no;
  page_pos_ = header().redo_begin + a_redo_pos{page_no} * header().page_size;
  offset_ = offset;
}

void LogStream::InvalidatePage() {
  page_valid_ = false;
  fast_limit_ = 0;
}

bool LogStream::RL_SetRedoPosition(a_redo_pos pos) {
  if (pos == kNoRedoPos) return false;
  if (pos == 0) {
    RL_MoveToStart();
    return true;
  }
  const a_redo_pos in_file = pos - header().redo_begin;
  const a_redo_pos page_no = in_file / header().page_size;
  if (pos < header().redo_begin || page_no < kFirstDataPage ||
      page_no > std::numeric_limits<uint32_t>::max()) {
    suicide(kScanCorrupt);
  }
  GoTo(static_cast<uint32_t>(page_no), static_cast<uint32_t>(in_file % header().page_size));
  relevant_offset_ = pos;
  return true;
}

void LogStream::RL_MoveToStart() {
  loaded_page_no_ = damaged_page_no_ = kNoPage;
  partial_page_met_ = false;
  GoTo(kFirstDataPage, header().empty_offset);
  relevant_offset_ = header().redo_begin;
}

void LogStream::RL_ResetPageValid() {
  if (loaded_page_no_ != page_no_) InvalidatePage();
}

a_redo_pos LogStream::RL_GetSafeDestinationPos(a_redo_pos destination) const {
  if (destination == 0) return 0;
  const LogHeader& log = header();
  const a_redo_pos in_page = (destination - log.redo_begin) % log.page_size;
  a_redo_pos safe = destination;
  if (in_page == log.full_offset) safe += log.page_size - log.full_offset + log.empty_offset;
  if (in_page == 0) safe += log.empty_offset;
  if (destination == log.redo_begin) safe += log.page_size;
  return safe;
}

a_redo_pos LogStream::PassDamagedPage(a_redo_pos pos) const {
  const LogHeader& log = header();
  if ((pos - log.redo_begin) / log.page_size != damaged_page_no_) return pos;
  return log.redo_begin + (a_redo_pos{damaged_page_no_} + 1) * log.page_size;
}

bool LogStream::TakePagesSkipped() { return std::exchange(pages_skipped_, false); }

}  // namespace admintool
