// The usual way of reading: one thread waits for the server's blocks while the caller's writes.
#include <algorithm>
#include <atomic>

#include "base/thread/thread.h"
#include "messages/backup.h"
#include "report/exported.h"
#include "tools/backup/image.h"
#include "tools/bounded_buffer.h"

namespace admintool {
namespace {

// With two slots the reader can fill one while the writer empties the other.
constexpr size_t kRingSlots = 2;
constexpr size_t kReaderStackSize = 65536;
constexpr uint32_t kLargestPageSize = 32768;

// A block of pages, and where it belongs.
struct FilePos {
  sql::Descriptor buffer{1};
  uint32_t pg_no = 0;
  int file = 0;  // the slot
};

// Run goes through Start, OpenFiles, Copy and CloseFiles in that order. Only during Copy are there
// two threads, which hand FilePos blocks to each other through ring_: the reader alone uses the
// connection, the writer alone the copies. The remaining members are set before the reader starts
// or looked at after it has been joined, except for abandoned_ and the writer's own page count.
class ParallelCopy {
 public:
  explicit ParallelCopy(Image& image) : image_(image), run_(image.run) {}

  bool Run() {
    if (!Start()) return false;
    const bool opened = OpenFiles();
    if (files_.empty() && !run_.interrupted()) return run_.Fail(msg::kBackupNothingToCopy);
    const bool copied = opened && Copy();
    // CloseFiles stands first so that the files are closed after a failed copy as well.
    return CloseFiles() && copied;
  }

 private:
  bool Start() {
    uint32_t page_size = 0;
    run_.Check(run_.db().Select({page_size}, "select db_property( 'Pagesize' ) "));
    // The ring is allocated before the server has started the backup and told its page size. If
    // the query gives nothing, the largest size ensures that a block will fit.
    if (page_size == 0) page_size = kLargestPageSize;
    // Halves the block until both slots can be allocated: with pages of 4096 bytes, 128 pages need
    // 524288 bytes a slot, then 64 need 262144, down to one page. The server is given the factor
    // that fitted.
    for (uint32_t factor = image_.source.wanted_block_factor(); factor > 0; factor /= 2) {
      if (AllocateRing(size_t{factor} * page_size)) {
        return image_.source.start_backup(BACKUP_OP_PARALLEL_START, factor);
      }
    }
    return run_.Fail(msg::kBackupNoMemory, kRingSlots * page_size);
  }

  bool AllocateRing(size_t block_size) {
    std::vector<FilePos> slots(kRingSlots);
    for (const FilePos& slot : slots) {
      if (!slot.buffer[0].TryAllocate(DT_LONGBINARY, block_size)) return false;
    }
    ring_.init(std::move(slots));
    return true;
  }

  bool OpenFiles() {
    for (const int slot : image_.slots) {
      if (run_.interrupted()) return false;
      const std::optional<ServerFile> file = image_.source.open_file(slot);
      if (!file) return false;
      if (!file->exists) continue;
      if (!image_.copies.open_backup_file(slot, file->name, !run_.parms().no_confirm)) {
        // This file is not yet in files_, so CloseFiles would miss it.
        image_.source.close_file(slot);
        return false;
      }
      files_.push_back(*file);
      total_pages_ += file->pages;
      run_.ShowProgress(0, total_pages_);
    }
    return true;
  }

  bool CloseFiles() {
    bool closed = true;
    for (const ServerFile& file : files_) {
      // The &= does not stop at a failure, so the remaining files are closed too.
      closed &= image_.copies.Close(file.slot, file.mod_time);
      closed &= image_.source.close_file(file.slot);
    }
    return closed;
  }

  // From here to the Join, the connection is the reader's.
  bool Copy() {
    const TaskLibraryUse tasks;
    Thread reader;
    if (!reader.Start("backup_link_reader", kReaderStackSize, [this] { read_pages_link(); })) {
      return run_.Fail(msg::kBackupNoReader);
    }
    const bool written = Guarded([this] { return WriteBlocks(); });
    // A reader waiting for an empty slot would otherwise never end, and the Join would hang.
    if (!written) StopReader();
    reader.Join();

    if (!read_status_.clean()) Message(run_.parms().errorrtn, "%1", read_status_.message());
    if (run_.interrupted()) return false;
    if (written) run_.EndProgress(pages_written_);
    if (!written || !read_all_) image_.copies.MarkForRemoval();
    return written && read_all_;
  }

  // Neither thread may leave by an exception, since the other would wait for it for ever.
  bool Guarded(FunctionRef<bool()> work) const {
    return RunGuarded(run_.parms().errorrtn, [&] { return work() ? 0 : 1; }) == 0;
  }

  // ---- The reader ----

  void read_pages_link() {
    read_all_ = Guarded([this] { return ReadBlocks(); });
    // Must follow success and failure alike, for the writer waits in get_full until it is told
    // that no more blocks come.
    ring_.producer_done();
  }

  bool ReadBlocks() {
    for (bool last = false; !last;) {
      FilePos& block = ring_.get_empty();
      if (!ReadBlock(block)) return false;
      // A cut or empty block is the last one. It is still passed on, because a cut block holds
      // data to be written.
      last = block.buffer[0].is_cut() || block.buffer[0].bytes().empty();
      ring_.put_full();
    }
    // The log is opened after all other files, so it can only be at the back. Its new name is in
    // the answer to the last read, which CloseFiles would replace.
    if (run_.restarts_log() && files_.back().slot == kLogSlot) {
      image_.renamed_log = image_.source.RenamedLog();
    }
    return true;
  }

  bool ReadBlock(FilePos& block) {
    sql::Connection& db = run_.db();
    while (!run_.interrupted() && !abandoned_) {
      sql::Status status = db.Backup(BACKUP_OP_PARALLEL_READ, 0, 0, &block.buffer);
      // The server is waiting for open transactions, so the same read is tried again until it
      // succeeds, fails, or either stop flag is seen.
      if (status.code() == SQLC_TRANSACTIONS_ACTIVE) continue;
      read_status_ = std::move(status);
      block.pg_no = db.ca().sqlerrd[backup_answer::kBlockPage];
      // The log's file number, -2, becomes slot 13.
      block.file = SlotOf(db.ca().sqlerrd[backup_answer::kBlockFile]);
      return read_status_.clean();
    }
    return false;
  }

  // ---- The writer ----

  // After a failure the slot in hand has not been given back.
  bool WriteBlocks() {
    while (const FilePos* block = ring_.get_full()) {
      // After an interrupt the blocks are dropped unwritten, but their slots still go back so that
      // the reader can reach its own check.
      if (!run_.interrupted() && !Write(*block)) return false;
      ring_.put_empty();
    }
    return true;
  }

  bool Write(const FilePos& block) {
    const std::string_view data = block.buffer[0].bytes();
    if (data.empty()) return true;
    const uint32_t page_size = image_.source.page_size();
    // The size is a divisor below, and a slot that is not in files_ has no open copy to write to.
    if (page_size == 0 || std::ranges::count(files_, block.file, &ServerFile::slot) == 0) {
      return run_.Fail(msg::kBackupStrayBlock);
    }
    if (!image_.copies.write_backup_file(block.file, uint64_t{block.pg_no} * page_size, data)) {
      return false;
    }
    pages_written_ += data.size() / page_size;
    run_.ShowProgress(pages_written_, total_pages_);
    return true;
  }

  // The flag is set first, so that the reader gives up at its next check. The first put_empty
  // returns the slot that the failed write still held; the loop then discards full blocks until
  // producer_done makes get_full return null.
  void StopReader() {
    abandoned_ = true;
    do {
      ring_.put_empty();
    } while (ring_.get_full() != nullptr);
  }

  Image& image_;
  a_backup_info& run_;
  std::vector<ServerFile> files_;  // those that have a copy
  BoundedBuffer<FilePos> ring_;
  std::atomic<bool> abandoned_ = false;
  uint32_t total_pages_ = 0;
  uint32_t pages_written_ = 0;
  sql::Status read_status_;  // these two are the reader's until it has ended
  bool read_all_ = false;
};

}  // namespace

bool CopyInParallel(Image& image) { return ParallelCopy(image).Run(); }

}  // namespace admintool
