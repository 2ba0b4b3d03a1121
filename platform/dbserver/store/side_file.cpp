/*
 * Keeps SQLite's write-ahead log in a file where each page lies, in stored form, behind a frame
 * header. The file is either taken up by Adopt after a crash or made by Create at the first write;
 * until then ReadAt fails. WriteBody encodes a page into the caller's scratch and ReadBody
 * reverses that, both finding the place by frame number. CutAfter drops what recovery did not
 * accept.
 */
#include "dbserver/store/side_file.h"

#include <array>

#include "dbserver/store/database_file.h"

namespace dbserver {
namespace {

// The file number in the ids of its pages, which no other file has.
constexpr admintool::a_file_id kSideFile = 15;

// The salt marks the frames that were written since the file last began anew.
constexpr size_t kSaltInHeader = 16;
constexpr size_t kSaltInFrame = 8;
constexpr size_t kCommitMarkInFrame = 4;

}  // namespace

Status SideFile::Adopt() {
  disk_ = TRY(DiskFile::Open(path_, DiskFile::Mode::kWrite));
  is_open_ = true;
  return {};
}

// SQLite stores the database size in pages here for a commit frame, and zero for any other.
bool SideFile::Commits(ByteView frame_header) {
  return admintool::LoadBig<uint32_t>(&frame_header[kCommitMarkInFrame]) != 0;
}

Status SideFile::CutAfter(uint32_t frames) {
  const uint64_t size = TRY(disk_->Size());
  if (size <= FrameOffset(frames + 1)) return {};
  std::array<uint8_t, kHeaderSize> header{};
  TRY(disk_->Read(0, header));
  const auto salt = admintool::LoadBig<uint64_t>(&header[kSaltInHeader]);

  unsigned commits = 0;
  // Counts only whole frames with the current salt, so a half-written tail or frames from an
  // earlier round do not pass for lost commits.
  for (uint32_t frame = frames + 1; FrameOffset(frame + 1) <= size; ++frame) {
    TRY(disk_->Read(FrameOffset(frame), header));
    commits += Commits(header) && admintool::LoadBig<uint64_t>(&header[kSaltInFrame]) == salt;
  }
  if (commits > 1) return Fail(Code::kIoError, "The file '", path_, "' is damaged.");
  return disk_->Truncate(FrameOffset(frames + 1));
}

Result<const DiskFile*> SideFile::Create() {
  if (is_open_) return disk();
  const std::lock_guard lock(opening_);
  if (!is_open_) {
    disk_ = TRY(DiskFile::Open(path_, DiskFile::Mode::kReplace));
    TRY(SyncDirectoryOf(path_));
    // Set last, because disk() and ReadAt test it without the mutex and then use disk_.
    is_open_ = true;
  }
  return disk();
}

Status SideFile::ReadAt(uint64_t offset, MutableByteView bytes) const {
  if (is_open_) return disk_->Read(offset, bytes);
  return Fail(Code::kIoError, "The file '", path_, "' is missing.");
}

Result<uint32_t> SideFile::PageIn(uint32_t frame) const {
  std::array<uint8_t, sizeof(uint32_t)> number{};
  TRY(ReadAt(FrameOffset(frame), number));
  return admintool::LoadBig<uint32_t>(number.data());
}

Status SideFile::ReadBody(uint32_t frame, MutableByteView page) const {
  TRY(ReadAt(FrameOffset(frame) + kFrameHeaderSize, page));
  TRY(codec_.Decode(page, {frame, kSideFile}, path_));
  Unwrap(page);
  return {};
}

Status SideFile::WriteBody(uint32_t frame, ByteView body, MutableByteView scratch) {
  TRY(codec_.Make(scratch, {frame, kSideFile}, admintool::DB_PAGE, body));
  return TRY(Create())->Write(FrameOffset(frame) + kFrameHeaderSize, scratch);
}

}  // namespace dbserver
