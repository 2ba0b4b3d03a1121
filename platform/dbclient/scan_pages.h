// The pages of the log that a scan reads through db_backup, asked for many at a time. A scan reads
// one page after another; a read that follows the page before asks the server for some of the
// pages behind it as well, and the reads of those are answered from here, for as long as the scan
// keeps to its order with the same variables and nothing else has been asked on the connection.
// The answers are those that the server would give page by page: it sends ahead only pages that lie
// wholly before the log's end, which no longer change and whose own answers would have no warning,
// message, numbers or mark. A read is sent all the same when the server has closed the connection,
// so that it fails as it would have.
//
// While the scan reads the pages that came ahead, the next of them are asked for on the side (see
// Link::StartAside), by a read of the last page that came, which the server has already found
// whole. Only the pages that come ahead of that answer are kept, and only if the answer is plain:
// those are pages that the server would have sent ahead of the scan's own read of the first of
// them, so they are answered as they would have been.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dbclient/link.h"
#include "dbwire/host_type.h"

namespace dbclient {

class ScanPages {
 public:
  struct Read {
    int operation = 0;
    int32_t file = 0;
    uint32_t page = 0;
    std::span<const dbwire::Target> targets;
    uint64_t exchanges = 0;  // as the connection counts them before the read
  };

  // Where the row of the answer to `read` is, if it came ahead; the caller reads it from there, and
  // drops what is kept if it cannot. Else null, and what was kept is dropped.
  ByteReader* Take(const Read& read, Link& link);

  // How many pages behind the one that is read to ask for; none for a read that does not follow the
  // page before, or that is not one of a scan.
  uint32_t Wanted(const Read& read);

  // Keeps the pages that follow the row of the answer to `read`, which `reply` has read. Fails if
  // they cannot be understood. `exchanges` as the connection counts them after the answer. When
  // all the `wanted` pages came, the next are asked for on the side of `link`.
  Status Keep(const Read& read, Reply& reply, uint64_t exchanges, uint32_t wanted, Link& link);

  void Drop();
  // The memory of the answer that was kept, for the next one to be received into. Drops it.
  Bytes Spare();

 private:
  bool Serves(const Read& read) const;
  void AskAhead(Link& link, Bytes spare);
  void TakeAhead(const Read& read, Link& link);
  bool KeepAhead(Reply& reply);

  Reply reply_;  // its body is at the row for `next_`
  std::vector<dbwire::Target> targets_;
  int32_t file_ = 0;
  uint32_t next_ = 0;
  uint32_t left_ = 0;  // rows kept
  uint64_t exchanges_ = 0;
  size_t row_size_ = 0;  // of each page's row, all of which are alike

  // The request on the side, if any, asked for `asked_` pages behind the last one kept.
  uint32_t asked_ = 0;

  // The read before, and how many pages it asked for ahead.
  bool has_last_ = false;
  int32_t last_file_ = 0;
  uint32_t last_page_ = 0;
  uint32_t last_wanted_ = 0;
};

}  // namespace dbclient
