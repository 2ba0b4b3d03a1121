#include "dbclient/scan_pages.h"

#include <sqldef.h>

#include <algorithm>
#include <new>
#include <utility>

#include "dbclient/context.h"
#include "dbclient/host_variables.h"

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

bool ScanPages::Serves(const Read& read) const {
  return IsScanRead(read.operation) && read.file == file_ && read.page == next_ &&
         read.exchanges == exchanges_ && SameTargets(read.targets, targets_);
}

ByteReader* ScanPages::Take(const Read& read, Link& link) {
  if (left_ == 0 && asked_ > 0) TakeAhead(read, link);
  if (left_ == 0) return nullptr;
  if (!Serves(read) || !link.Quiet()) {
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

Status ScanPages::Keep(const Read& read, Reply& reply, uint64_t exchanges, uint32_t wanted,
                       Link& link) {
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
  const size_t rest = reply_.body.remaining();
  row_size_ = rest % count == 0 ? rest / count : 0;
  if (count == wanted && row_size_ > 0) AskAhead(link, {});
  return {};
}

// A read of the last page kept, with the scan's own variables, asking for more behind it than the
// last time, as the scan's next read would have. It goes for the thread that reads now, which the
// server takes as the one the connection works for.
void ScanPages::AskAhead(Link& link, Bytes spare) {
  asked_ = std::clamp(2 * last_wanted_, kFirstWanted, kMostWanted);
  Bytes frame;
  try {
    frame = QuietRequestHead(Request::kBackupAhead);
    ByteWriter out(frame);
    out.Write<int32_t>(BACKUP_OP_SCAN_READ);
    out.Write(file_);
    out.Write(next_ + left_ - 1);
    WriteTargets(out, targets_);
    out.Write(asked_);
  } catch (const std::bad_alloc&) {  // the scan's own reads go on as before
    asked_ = 0;
    return;
  }
  link.StartAside(std::move(frame), std::move(spare));
}

// When the scan has come to the end of what was kept and reads on in order, what was asked for on
// the side is taken if it holds pages. Else the read is sent as always; the link drops the answer
// on the side first, if it is still there.
void ScanPages::TakeAhead(const Read& read, Link& link) {
  const uint32_t asked = std::exchange(asked_, 0);
  if (!Serves(read) || !link.has_aside()) return;
  Result<Reply> answer = link.TakeAside();
  if (!answer.ok() || !KeepAhead(*answer)) return;
  last_wanted_ = asked;
  if (left_ == asked) AskAhead(link, std::move(answer->frame));
}

// The answer holds the last page kept, as its row, and then the pages behind it.
bool ScanPages::KeepAhead(Reply& reply) {
  if (reply.code != Code::kOk || !reply.message.empty() || reply.row_count != 0) return false;
  ByteReader& in = reply.body;
  for (size_t n = 0; n < std::size(SQLCA{}.sqlerrd); ++n) in.Read<int32_t>();
  const bool marked = dbwire::ReadFlag(in);
  const admintool::ByteView last = in.ReadBytes(row_size_);
  const uint32_t count = in.Read<uint32_t>();
  if (!in.ok() || marked || count == 0 || in.remaining() != size_t{count} * row_size_) return false;
  const admintool::ByteView kept(reply_.frame.data() + reply_.frame.size() - row_size_, row_size_);
  if (!std::ranges::equal(last, kept)) return false;
  std::swap(reply_, reply);  // `reply` keeps the memory of the pages that were read
  left_ = count;
  return true;
}

Bytes ScanPages::Spare() {
  left_ = asked_ = 0;
  return std::move(reply_.frame);
}

void ScanPages::Drop() {
  left_ = asked_ = 0;
  reply_ = {};
}

}  // namespace dbclient
