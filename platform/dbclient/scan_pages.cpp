#include "dbclient/scan_pages.h"

#include <sqldef.h>

#include <algorithm>
#include <utility>

namespace dbclient {
namespace {

// A scan that is going through the log soon asks for a megabyte at a time; one that looks at a
// few pages only takes a few more.
constexpr uint32_t kFirstWanted = 8;
constexpr uint32_t kMostWanted = 255;

bool IsScanRead(int operation) {
  return operation == BACKUP_OP_SCAN_READ || operation == BACKUP_OP_SCAN_READ_RENAME;
}

bool SameTargets(std::span<const dbwire::Target> a, std::span<const dbwire::Target> b) {
  return std::ranges::equal(a, b, [](const dbwire::Target& x, const dbwire::Target& y) {
    return x.type == y.type && x.room == y.room;
  });
}

}  // namespace

ByteReader* ScanPages::Take(const Read& read, const Link& link) {
  if (left_ == 0) return nullptr;
  const bool serves = IsScanRead(read.operation) && read.file == file_ && read.page == next_ &&
                      read.exchanges == exchanges_ && SameTargets(read.targets, targets_);
  if (!serves || !link.Quiet()) {
    Drop();
    return nullptr;
  }
  --left_;
  last_page_ = next_++;
  return &reply_.body;
}

uint32_t ScanPages::Wanted(const Read& read) {
  const bool follows = has_last_ && IsScanRead(read.operation) && read.file == last_file_ &&
                       read.page == last_page_ + 1;
  has_last_ = IsScanRead(read.operation);
  last_file_ = read.file;
  last_page_ = read.page;
  last_wanted_ = follows ? std::clamp(2 * last_wanted_, kFirstWanted, kMostWanted) : 0;
  return last_wanted_;
}

Status ScanPages::Keep(const Read& read, Reply& reply, uint64_t exchanges) {
  Drop();
  const uint32_t count = reply.body.Read<uint32_t>();
  if (!reply.body.ok()) return ProtocolError();
  if (count == 0) return {};
  reply_ = std::move(reply);  // the frame moves with its bytes where they are
  targets_.assign(read.targets.begin(), read.targets.end());
  file_ = read.file;
  next_ = read.page + 1;
  left_ = count;
  exchanges_ = exchanges;
  return {};
}

Bytes ScanPages::Spare() {
  left_ = 0;
  return std::move(reply_.frame);
}

void ScanPages::Drop() {
  left_ = 0;
  reply_ = {};
}

}  // namespace dbclient
