/*
 * Gathers the bytes of the log, packs them into pages and writes these to every copy, while
 * readers get pages as of a confirmed position. The writer calls Put, then Sync, then Confirm, and
 * only Confirm makes the bytes visible to readers. Retract goes back to the confirmed state
 * instead, and Tidy brings the disk in line with it. The confirmed position and the bytes of its
 * last page change together under the mutex, from which readers rebuild pages that the writer may
 * be rewriting.
 */
#include "dbserver/store/log/log_file.h"

#include <zlib.h>

#include <algorithm>

#include "storage/log_records.h"

namespace dbserver {
namespace {

using admintool::AsBytes;
using admintool::kLogFile;
using admintool::kPageHeadSize;
using admintool::TRANSACTION_LOG_PAGE;

// Put writes full pages out when the staged bytes would exceed this, so a large transaction does
// not stay in memory whole.
constexpr size_t kBytesPerWrite = size_t{256} << 10;

// With both flags set, neither a table nor a connection follows, so the record is this one byte.
constexpr char kNoOperation =
    static_cast<char>(static_cast<uint8_t>(admintool::RedoOp::kNop) |
                      admintool::log_format::kSameTable | admintool::log_format::kSameConnection);

}  // namespace

// No bytes at all give 0.
uint32_t TailChecksum(std::string_view tail) { return crc32(0, AsBytes(tail).data(), tail.size()); }

// Members are initialized in the order of their declaration, `staged_` before `tail_`, so `tail`
// is copied before it is moved from. The last page is staged again because it is rewritten whole
// as it grows.
LogFile::LogFile(const PageCodec& codec, std::vector<DiskFile> copies, Header header,
                 LogPosition position, std::string tail, bool untidy)
    : codec_(codec),
      copies_(std::move(copies)),
      staged_page_(PageOf(position)),
      staged_(tail),
      untidy_(untidy),
      header_(std::move(header)),
      position_(position),
      tail_(std::move(tail)) {}

uint32_t LogFile::PageOf(const LogPosition& position) const {
  return (position.end - position.begin) / codec_.page_size();
}

void LogFile::Put(std::string_view head, std::string_view body) {
  // The usual case is one append. Otherwise each part goes through the other Put, which splits it
  // or, after a failure, drops it.
  if (staged_.size() + head.size() + body.size() > kBytesPerWrite || !failure_.ok()) {
    Put(head);
    return Put(body);
  }
  staged_.append(head).append(body);
}

void LogFile::Put(std::string_view bytes) {
  // With 262000 bytes staged and 1000 to add, 144 fill the buffer to 262144, its full pages are
  // written, and 856 follow. After a failure the bytes are dropped until Retract clears it, and
  // Sync reports it.
  while (staged_.size() + bytes.size() > kBytesPerWrite && failure_.ok()) {
    const size_t room = kBytesPerWrite - staged_.size();
    staged_ += bytes.substr(0, room);
    bytes.remove_prefix(room);
    failure_ = WriteStaged(/*with_tail=*/false);
  }
  if (failure_.ok()) staged_ += bytes;
}

// Staged bytes are bodies only, while positions also count the rest of each page. With bodies of
// 4000 bytes, 9000 staged from page 3 on end 1000 bytes into the body of page 5.
a_redo_pos LogFile::next_position() const {
  const uint64_t page = staged_page_ + staged_.size() / codec_.body_size();
  return position_.begin + page * codec_.page_size() + kPageHeadSize +
         staged_.size() % codec_.body_size();
}

// Afterwards only the bytes of the last, unfilled page are staged.
Status LogFile::WriteStaged(bool with_tail) {
  const size_t size = codec_.page_size();
  const size_t room = codec_.body_size();
  const uint32_t full_pages = staged_.size() / room;
  // With bodies of 4000 bytes and 9000 staged, this makes two pages, or three with the tail.
  block_.resize((full_pages + with_tail) * size);
  for (uint32_t i = 0; i < full_pages + with_tail; ++i) {
    TRY(codec_.Make({&block_[i * size], size}, {staged_page_ + i, kLogFile}, TRANSACTION_LOG_PAGE,
                    AsBytes(std::string_view(staged_).substr(i * room, room))));
  }
  // Set before the first write, as even a failed one may have left bytes on disk.
  untidy_ = true;
  for (const DiskFile& copy : copies_) TRY(copy.Write(staged_page_ * size, block_));
  // The tail stays staged even if it was written, because its page is written again once more
  // bytes join it.
  staged_.erase(0, full_pages * room);
  staged_page_ += full_pages;
  return {};
}

Result<LogPosition> LogFile::Sync(a_redo_pos last_checkpoint) {
  // The end of a full page has two numbers: that of its footer, and that of the next page's first
  // record. Readers differ in which they take, so the log never ends there.
  if (staged_.size() % codec_.body_size() == 0) Put({&kNoOperation, 1});
  TRY(failure_);
  TRY(WriteStaged(/*with_tail=*/true));
  for (const DiskFile& copy : copies_) TRY(copy.Sync());
  // WriteStaged has left only the last page's bytes in `staged_`, so the checksum covers just
  // these. The log's own position does not change yet.
  return LogPosition{position_.begin, next_position(), last_checkpoint, TailChecksum(staged_)};
}

// Nothing may be Put between Sync and this, or `tail_` would hold bytes that `position` does not
// cover.
void LogFile::Confirm(const LogPosition& position) {
  untidy_ = false;
  const std::lock_guard lock(mutex_);
  position_ = position;
  tail_ = staged_;
  changed_.notify_all();
}

// `untidy_` is left alone, for the disk may still hold what is forgotten here.
void LogFile::Retract() {
  staged_page_ = PageOf(position_);
  staged_ = tail_;
  failure_ = {};
}

Status LogFile::Tidy() {
  if (!untidy_) return {};
  for (const DiskFile& copy : copies_) {
    // With a tail on page 3, four pages remain, and without one, three. The last page that remains
    // may hold newer bytes or be torn, so it is written again below.
    TRY(copy.Truncate((uint64_t{staged_page_} + !staged_.empty()) * codec_.page_size()));
  }
  TRY(WriteStaged(/*with_tail=*/!staged_.empty()));
  for (const DiskFile& copy : copies_) TRY(copy.Sync());
  // Reset only after the syncs. A failure before leaves it set, and Tidy can be called again.
  untidy_ = false;
  return {};
}

Status LogFile::WriteHeader(const Header& header) {
  const PageBuffer page = TRY(header.Encode(codec_));
  if (page == TRY(header_.Encode(codec_))) return {};
  // Each copy is synced before the next is written, so a crash can tear the header of only one.
  for (const DiskFile& copy : copies_) {
    TRY(copy.Write(0, page));
    TRY(copy.Sync());
  }
  const std::lock_guard lock(mutex_);
  header_ = header;
  return {};
}

void LogFile::MarkRenamed(std::string path) {
  const std::lock_guard lock(mutex_);
  renamed_to_ = std::move(path);
  changed_.notify_all();
}

LogPosition LogFile::position() const {
  const std::lock_guard lock(mutex_);
  return position_;
}

bool LogFile::empty() const {
  const std::lock_guard lock(mutex_);
  // Page 1 is the first with records, so both conditions together mean that there are none.
  return tail_.empty() && PageOf(position_) == 1;
}

std::string LogFile::renamed_to() const {
  const std::lock_guard lock(mutex_);
  return renamed_to_;
}

void LogFile::AwaitChange(a_redo_pos end, std::chrono::milliseconds patience) const {
  std::unique_lock lock(mutex_);
  // Returns at once if the change came before the call.
  changed_.wait_for(lock, patience, [&] { return position_.end != end || !renamed_to_.empty(); });
}

// The first page and the last are rewritten, so they are not taken from the disk.
Status LogFile::Read(uint32_t first, MutableByteView pages, const LogPosition& as_of) const {
  const size_t size = codec_.page_size();
  // True if the range reaches the page of `as_of`. Pages 0 to 2 do so if that is page 2, and the
  // last of them is then made separately.
  if (first + pages.size() / size > PageOf(as_of)) {
    TRY(ReadLastPage(pages.last(size), as_of));
    pages = pages.first(pages.size() - size);
  }
  if (first == 0) {
    TRY(ReadHeaderPage(pages.first(size), as_of));
    pages = pages.subspan(size);
    ++first;
  }
  return codec_.ReadStored(copies_.front(), {first, kLogFile}, pages);
}

Status LogFile::ReadHeaderPage(MutableByteView page, const LogPosition& as_of) const {
  std::unique_lock lock(mutex_);
  Header header = header_;
  lock.unlock();
  // The stored header may have another checkpoint than the log had at `as_of`, so it is set in the
  // copy.
  header.set_last_checkpoint(as_of.last_checkpoint);
  std::ranges::copy(TRY(header.Encode(codec_)), page.begin());
  return {};
}

Status LogFile::ReadLastPage(MutableByteView page, const LogPosition& as_of) const {
  const a_page_id id{PageOf(as_of), kLogFile};
  std::unique_lock lock(mutex_);
  // Taken under one lock with `tail_`, so that the two agree. If the log has moved on, `tail_`
  // belongs to a later page, but this one is full on disk and no longer changes.
  const bool filled_since = PageOf(position_) > id._page_no;
  std::string records = tail_;
  lock.unlock();

  if (filled_since) {
    TRY(copies_.front().Read(id._page_no * page.size(), page));
    TRY(codec_.Decode(page, id, copies_.front().path()));
    records = admintool::AsText(admintool::PageBody(page));
  }
  // Drops the records added after `as_of`. Make then builds the page anew around those that
  // remain.
  records.resize((as_of.end - as_of.begin) % page.size() - kPageHeadSize);
  return codec_.Make(page, id, TRANSACTION_LOG_PAGE, AsBytes(records));
}

Status LogFile::Verify(uint32_t first, uint32_t count) const {
  PageBuffer pages(size_t{count} * codec_.page_size());
  for (const DiskFile& copy : copies_) TRY(codec_.ReadStored(copy, {first, kLogFile}, pages));
  return {};
}

}  // namespace dbserver
