#include "dbserver/store/vfs/files.h"

#include <algorithm>
#include <optional>

#include "base/os/random.h"
#include "crypto/algorithms/aes.h"
#include "crypto/environment.h"

namespace dbserver {
namespace {

Status UnexpectedAccess() {
  return Fail(Code::kInternal, "The storage layer has used a page in an unforeseen way.");
}

// What is kept of one of SQLite's pages.
Result<ByteView> BodyOf(ByteView page, const PageCodec& codec) {
  const auto is_zero = [](uint8_t byte) { return byte == 0; };
  if (page.size() != codec.page_size() ||
      !std::ranges::all_of(page.last(kReservedBytes), is_zero)) {
    return UnexpectedAccess();
  }
  return page.first(codec.body_size());
}

class MainView final : public VirtualFile {
 public:
  explicit MainView(DatabaseFile& file) : file_(file), page_size_(file.codec().page_size()) {}

  Result<size_t> Read(uint64_t offset, MutableByteView bytes) override {
    if (PageAt(offset) >= file_.page_count()) return 0;
    if (bytes.size() != page_size_) return Peek(offset, bytes);
    TRY(file_.ReadBody(PageAt(offset), bytes));
    return bytes.size();
  }

  Status Write(uint64_t offset, ByteView bytes) override {
    return file_.WriteBody(PageAt(offset), TRY(BodyOf(bytes, file_.codec())));
  }

  // The file never shrinks: pages beyond SQLite's last were added on purpose.
  Status Truncate(uint64_t size) override { return file_.Extend(PageAt(size)); }
  Status Sync() override { return file_.disk().Sync(); }
  Result<uint64_t> Size() override { return (file_.page_count() - kFirstDataPage) * page_size_; }

 private:
  uint32_t PageAt(uint64_t offset) const { return kFirstDataPage + offset / page_size_; }

  // SQLite takes hints from its first page before it looks into the side file, which may be about
  // to mend that page. It does without them, and reads the page again in earnest.
  Result<size_t> Peek(uint64_t offset, MutableByteView bytes) {
    const size_t start = offset % page_size_;
    PageBuffer page(std::max(page_size_, start + bytes.size()));
    if (!file_.ReadBody(PageAt(offset), MutableByteView(page).first(page_size_)).ok()) return 0;
    std::copy_n(&page[start], bytes.size(), bytes.begin());
    return bytes.size();
  }

  DatabaseFile& file_;
  const size_t page_size_;
};

// SQLite moves a header, a part of one or a whole page at a time; it also reads whole frames.
class SideView final : public VirtualFile {
 public:
  SideView(SideFile& file, const PageCodec& codec) : file_(file), codec_(codec) {}

  Result<size_t> Read(uint64_t offset, MutableByteView bytes) override {
    if (file_.disk() == nullptr) return 0;
    if (bytes.size() <= SideFile::kHeaderSize) return file_.disk()->ReadSome(offset, bytes);
    if (bytes.size() == SideFile::kFrameHeaderSize + codec_.page_size()) {
      return ReadFrame(offset, bytes);
    }
    if (bytes.size() != codec_.page_size()) return UnexpectedAccess();
    TRY(file_.ReadBody(file_.FrameAt(offset), bytes));
    return bytes.size();
  }

  Status Write(uint64_t offset, ByteView bytes) override {
    scratch_.resize(codec_.page_size());
    Status status =
        bytes.size() <= SideFile::kHeaderSize
            ? WriteHeader(offset, bytes)
            : file_.WriteBody(file_.FrameAt(offset), TRY(BodyOf(bytes, codec_)), scratch_);
    return status.ok() ? status : Withdraw(status);
  }

  Status Truncate(uint64_t size) override {
    return file_.disk() ? file_.disk()->Truncate(size) : Status();
  }

  Status Sync() override {
    const Status status = file_.disk() ? file_.disk()->Sync() : Status();
    if (!status.ok()) return Withdraw(status);
    unsynced_commit_.reset();
    return {};
  }

  Result<uint64_t> Size() override { return file_.disk() ? file_.disk()->Size() : 0; }

 private:
  // Recovery, which comes before any write, expects a torn frame at the end. Zeros fail SQLite's
  // own checksum and so make it stop there.
  Result<size_t> ReadFrame(uint64_t offset, MutableByteView frame) {
    TRY(file_.disk()->Read(offset, frame));
    const MutableByteView page = frame.subspan(SideFile::kFrameHeaderSize);
    const Status status = file_.ReadBody(file_.FrameAt(offset), page);
    const bool has_written = !scratch_.empty();
    if (!status.ok() && has_written) return status;
    if (!status.ok()) std::ranges::fill(frame, 0);
    return frame.size();
  }

  Status WriteHeader(uint64_t offset, ByteView header) {
    if (header.size() == SideFile::kFrameHeaderSize && SideFile::Commits(header)) {
      unsynced_commit_ = offset;
    }
    return TRY(file_.Create())->Write(offset, header);
  }

  // SQLite would leave the frames of a failed commit in place, where recovery could find them valid
  // although the transaction has been taken out of the transaction log.
  Status Withdraw(Status failure) {
    if (unsynced_commit_) (void)Truncate(*unsynced_commit_);
    unsynced_commit_.reset();
    return failure;
  }

  SideFile& file_;
  const PageCodec& codec_;
  PageBuffer scratch_;
  std::optional<uint64_t> unsynced_commit_;
};

class ScratchFile final : public VirtualFile {
 public:
  explicit ScratchFile(DiskFile disk) : disk_(std::move(disk)) {}
  ~ScratchFile() override {
    if (key_) admintool::OxanAES_KeyFini(*key_);
  }

  Status ChooseKey() {
    admintool::AesBlock key{};
    if (!admintool::FillSystemRandom(key) || !admintool::OxanAES_KeyInit(key_.emplace(), key)) {
      return Fail(Code::kIoError, "There is no key for a temporary file.");
    }
    key_->can_use_aesni_ins = admintool::DBQDCIEnvironment::IsAESNIAvailable();
    return {};
  }

  Result<size_t> Read(uint64_t offset, MutableByteView bytes) override {
    const size_t count = TRY(disk_.ReadSome(offset, bytes));
    if (key_) ApplyKeyStream(offset, bytes.first(count));
    return count;
  }

  Status Write(uint64_t offset, ByteView bytes) override {
    if (!key_) return disk_.Write(offset, bytes);
    scratch_.assign(bytes.begin(), bytes.end());
    ApplyKeyStream(offset, scratch_);
    return disk_.Write(offset, scratch_);
  }

  Status Truncate(uint64_t size) override { return disk_.Truncate(size); }
  Status Sync() override { return {}; }
  Result<uint64_t> Size() override { return disk_.Size(); }

 private:
  // AES in counter mode, since transfers begin and end anywhere.
  void ApplyKeyStream(uint64_t offset, MutableByteView bytes) const {
    using admintool::kAesBlockSize;
    for (size_t done = 0; done < bytes.size();) {
      admintool::AesBlock block{};
      admintool::StoreLittle<uint64_t>(block.data(), (offset + done) / kAesBlockSize);
      admintool::OxanAES_EncryptBlock(*key_, block.data(), block.data());
      for (size_t i = (offset + done) % kAesBlockSize; i < kAesBlockSize && done < bytes.size();) {
        bytes[done++] ^= block[i++];
      }
    }
  }

  DiskFile disk_;
  std::optional<admintool::AesKey> key_;
  PageBuffer scratch_;
};

}  // namespace

std::unique_ptr<VirtualFile> ViewOf(DatabaseFile& file) { return std::make_unique<MainView>(file); }

std::unique_ptr<VirtualFile> ViewOf(SideFile& file, const PageCodec& codec) {
  return std::make_unique<SideView>(file, codec);
}

Result<std::unique_ptr<VirtualFile>> MakeScratchFile(bool enciphered) {
  auto file = std::make_unique<ScratchFile>(TRY(DiskFile::Temporary()));
  if (enciphered) TRY(file->ChooseKey());
  return file;
}

}  // namespace dbserver
