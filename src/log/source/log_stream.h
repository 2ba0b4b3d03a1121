// The log as one stream of bytes that runs through its pages and through a chain of log files.
//
// A read either delivers all that was asked for or leaves the exit frame, so no caller ever sees
// part of a record. The code says why: damage (kScanCorrupt), the end of a single file (kScanDone),
// the end of what has been written so far (kScanEndOfLog), or the step into the next file
// (kScanNextLog). At an end the stream stands at the start of the record that could not be read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "log/source/page_source.h"
#include "log/source/scan_context.h"

namespace admintool {

class LogStream {
 public:
  // While one of these lives, the stream reads records that the log itself pointed to, and for
  // which an end is therefore damage.
  class LookingBack {
   public:
    explicit LookingBack(LogStream& stream) : stream_(stream) { ++stream_.looking_back_; }
    LookingBack(const LookingBack&) = delete;
    LookingBack& operator=(const LookingBack&) = delete;
    ~LookingBack() { --stream_.looking_back_; }

   private:
    LogStream& stream_;
  };

  struct Place {
    uint32_t page_no = 0;
    uint32_t offset = 0;
    a_redo_pos relevant_offset = 0;
  };

  LogStream(ScanContext& context, PageSource& pages) : context_(context), pages_(pages) {}

  const LogHeader& header() const { return pages_.header(); }

  // Marks the place to which the stream returns when the record turns out to be incomplete.
  void BeginRecord() {
    record_start_ = place();
    record_size_ = 0;
    dump_.clear();
  }

  // The bytes read since then: their number, and the first of them if the scan dumps records.
  uint64_t record_size() const { return record_size_; }
  const std::string& dump() const { return dump_; }

  void RL_Read(void* buffer, size_t size) {
    if (offset_ + size >= fast_limit_) return ReadAcrossPages(static_cast<char*>(buffer), size);
    std::memcpy(buffer, &page_[offset_], size);
    offset_ += size;
    record_size_ += size;
    relevant_offset_ = RL_GetCurrentRedoPos();
  }

  void RL_Skip(size_t size);

  // The bytes that reads can take from here without leaving the page or passing what the file is
  // known to hold, less the page's last byte, whose read steps on to the next page. Empty when
  // every read must take the long way. Take then counts as read the first `size` of them.
  ByteView InPage() const {
    if (offset_ + 1 >= fast_limit_) return {};
    size_t size = fast_limit_ - offset_ - 1;
    if (!pages_.online() || context_.recovering) {
      const a_redo_pos end = pages_.KnownEndOfData();
      const a_redo_pos here = RL_GetCurrentRedoPos();
      size = here >= end ? 0 : std::min<a_redo_pos>(size, end - here);
    }
    return {&page_[offset_], size};
  }
  void Take(size_t size) {
    offset_ += size;
    record_size_ += size;
    relevant_offset_ = RL_GetCurrentRedoPos();
  }

  // Appends to `bytes`, which grows only as far as the log bears the size out.
  void Append(std::string& bytes, size_t size);

  // Leaves at once when a file cannot hold that many more bytes.
  void Expect(size_t size);

  // Whether the log file could hold that many bytes at all. Online, where the log grows, always.
  bool LogHolds(uint64_t size) const {
    return pages_.online() || size <= pages_.KnownEndOfData() - header().redo_begin;
  }

  // Whether the stream has been given no position, so that there is nothing to read.
  bool RL_EndOfRedo() const { return page_no_ == 0; }

  // Where the next byte is. Behind a full page that is the first data byte of the next one.
  a_redo_pos RL_GetCurrentRedoPos() const { return page_pos_ + offset_; }

  // Just behind the last byte read. No record byte lies between this and the current position.
  a_redo_pos RL_GetRelevantOffset() const { return relevant_offset_; }

  // To come back to, within the same file.
  Place place() const { return {page_no_, static_cast<uint32_t>(offset_), relevant_offset_}; }
  void Restore(const Place& place) noexcept {
    GoTo(place.page_no, place.offset);
    relevant_offset_ = place.relevant_offset;
  }

  // Within the current file, where 0 is its start. False for no position. A position before the
  // file or in its header page is damage; so is one outside a page's data, once it is read.
  bool RL_SetRedoPosition(a_redo_pos pos);

  // To the first record of the file that the page source has just made current.
  void RL_MoveToStart();

  // Has the page that the server is still writing fetched again.
  void RL_ResetPageValid();

  // `destination`, moved from a page's edge or the file's start to where a record can start.
  a_redo_pos RL_GetSafeDestinationPos(a_redo_pos destination) const;

  // `pos` itself, or the end of its page when that is the last one found to be damaged.
  a_redo_pos PassDamagedPage(a_redo_pos pos) const;

  // Whether a damaged page has been met since the last call.
  bool TakePagesSkipped();

  // Reports the position of the byte just read, and leaves with kScanCorrupt.
  [[noreturn]] void FailAtLastByte() const;

 private:
  static constexpr uint32_t kNoPage = 0;

  void ReadAcrossPages(char* buffer, size_t size);
  void read_page();
  void CheckPage();
  [[noreturn]] void FailPage(uint32_t message);
  [[noreturn]] void FailAt(a_redo_pos pos) const;
  void LeavePage(bool more_wanted);
  void GoTo(uint32_t page_no, uint32_t offset);
  void InvalidatePage();
  [[noreturn]] void EndOfData();
  [[noreturn]] void EndOfFile(bool between_records);
  [[noreturn]] void FailAtEnd();
  a_redo_pos PositionOf(const Place& place) const;

  ScanContext& context_;
  PageSource& pages_;

  std::vector<uint8_t> page_;
  uint32_t loaded_page_no_ = kNoPage;  // what `page_` holds, if that can no longer change
  bool page_valid_ = false;            // `page_` holds the current page
  uint32_t page_no_ = 0;
  a_redo_pos page_pos_ = 0;
  size_t offset_ = 0;
  size_t free_ = 0;        // the end of the page's data
  size_t fast_limit_ = 0;  // `free_`, or 0 when every read must take the long way
  a_redo_pos relevant_offset_ = 0;

  Place record_start_;
  uint64_t record_size_ = 0;
  std::string dump_;

  unsigned looking_back_ = 0;
  uint32_t damaged_page_no_ = kNoPage;
  bool pages_skipped_ = false;
  bool partial_page_met_ = false;  // the end of this file, which is damaged, has been reported
};

}  // namespace admintool
