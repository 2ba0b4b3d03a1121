/*
 * Creates, opens and updates the main file of a database, with a codec that turns pages between
 * working and stored form. Create formats the two leading pages, Open finds them in place, and
 * both end in Load, which sets the page count, the stored copy of those pages and the log paths.
 * Header changes reach that copy only once they are durable, so that CheckNotEdited can compare it
 * with the disk. Format, Load and WriteBody share one scratch page and must not overlap, while
 * ReadBody works in the caller's buffer.
 */
#include "dbserver/store/database_file.h"

#include <algorithm>
#include <cstring>

#include "storage/page/log_names.h"
#include "storage/page/new_pages.h"

namespace dbserver {
namespace {

using namespace admintool;

constexpr uint32_t kBlankPagesPerWrite = 64;

// The result has no directory, so PathBeside later puts the log next to the database: "/db/a.b.db"
// gives "a.b.log". Without a dot the whole name is kept, as substr then gets npos.
std::string DefaultLogName(const std::string& path) {
  const std::string name = BaseNameOf(path);
  return name.substr(0, name.rfind('.')) + ".log";
}

Status CheckLogPathsAreFree(const std::string& database_path, const LogPaths& paths) {
  for (const std::string* path : {&paths.log, &paths.mirror}) {
    if (*path == database_path || FileExists(*path)) {
      return Fail(Code::kIoError, "Cannot create the log '", *path, "': the file exists.");
    }
  }
  if (paths.mirror.empty() || paths.mirror != paths.log) return {};
  return Fail(Code::kIoError, "The log '", paths.log, "' cannot be its own mirror.");
}

}  // namespace

void Unwrap(MutableByteView page) {
  const MutableByteView body = PageBody(page);
  std::memmove(page.data(), body.data(), body.size());
  std::ranges::fill(page.subspan(body.size()), 0);
}

std::string PathBeside(const std::string& database_path, std::string_view name) {
  if (name.empty() || name.starts_with('/')) return std::string(name);
  return Concat(DirectoryOf(database_path), name);
}

Status WriteBlankPages(const DiskFile& disk, const PageCodec& codec, a_file_id file, uint32_t from,
                       uint32_t to) {
  const size_t size = codec.page_size();
  PageBuffer block;
  // From 10 to 100, this writes pages 10 to 73 and then 74 to 99, each made under its own number.
  for (uint32_t first = from; first < to; first += block.size() / size) {
    block.resize(std::min(kBlankPagesPerWrite, to - first) * size);
    for (uint32_t i = 0; i * size < block.size(); ++i) {
      TRY(codec.Make({&block[i * size], size}, {first + i, file}, NEW_EMPTY_PAGE));
    }
    TRY(disk.Write(first * size, block));
  }
  return {};
}

// leading_pages_ and scratch_ take their sizes from codec_, which must therefore stay declared
// before them. Load fills them.
DatabaseFile::DatabaseFile(DiskFile disk, std::unique_ptr<PageCodec> codec, PageBuffer first_page)
    : disk_(std::move(disk)),
      codec_(std::move(codec)),
      header_(std::move(first_page)),
      leading_pages_(size_t{kFirstDataPage} * codec_->page_size()),
      scratch_(codec_->page_size()) {}

Result<std::unique_ptr<DatabaseFile>> DatabaseFile::Create(const StoreOptions& options) {
  PageBuffer first_page;
  auto codec = TRY(PageCodec::Create(options, first_page));
  // This mode fails if the file exists, so the removal below can only hit a file that this call
  // made.
  DiskFile disk = TRY(DiskFile::Open(options.path, DiskFile::Mode::kCreate));
  std::unique_ptr<DatabaseFile> file(
      new DatabaseFile(std::move(disk), std::move(codec), std::move(first_page)));
  const Status status = file->Format(options);
  if (status.ok()) return file;
  (void)RemoveFile(options.path);
  return status;
}

Status DatabaseFile::Format(const StoreOptions& options) {
  TRY(disk_.Lock());
  codec_->Format(scratch_, {kLogNamePageNo, kMainFile}, DB_PAGE);
  if (options.has_log) {
    const std::string log =
        options.log_name.empty() ? DefaultLogName(options.path) : options.log_name;
    if (DoGetAndChangeLogName(scratch_, log, REPLACE_LOG_NAME) != FILE_OKAY ||
        DoGetAndChangeLogName(scratch_, options.mirror_name, REPLACE_MIRROR) != FILE_OKAY) {
      return Fail(Code::kStringTruncation, "The names of the log and its mirror are too long.");
    }
  } else if (!options.mirror_name.empty()) {
    return Fail(Code::kSyntax, "A database without a log cannot have a mirror of it.");
  }
  TRY(codec_->Encode(scratch_));
  TRY(disk_.Write(uint64_t{kLogNamePageNo} * scratch_.size(), scratch_));
  TRY(header_.Initialize(options));
  TRY(disk_.Write(0, TRY(header_.Encode(*codec_))));
  // Reading both pages back sets the same members as Open does, and the check that follows needs
  // log_paths_ from there.
  TRY(Load());
  return CheckLogPathsAreFree(options.path, log_paths_);
}

Result<std::unique_ptr<DatabaseFile>> DatabaseFile::Open(const std::string& path,
                                                         const std::string& key, bool read_only) {
  DiskFile disk =
      TRY(DiskFile::Open(path, read_only ? DiskFile::Mode::kRead : DiskFile::Mode::kWrite));
  // The lock comes before the first read, so that no other server can change the pages between
  // reading and use.
  TRY(disk.Lock());
  PageBuffer first_page;
  auto codec = TRY(PageCodec::Open(disk, key, first_page));
  std::unique_ptr<DatabaseFile> file(
      new DatabaseFile(std::move(disk), std::move(codec), std::move(first_page)));
  TRY(file->Load());
  return file;
}

Status DatabaseFile::Load() {
  // A partial page at the end is not counted: 10000 bytes in pages of 4096 make 2. The next page
  // added overwrites it.
  page_count_ = TRY(disk_.Size()) / codec_->page_size();
  leading_pages_ = TRY(ReadLeadingPages());

  // Decoding happens in a copy, as leading_pages_ must keep the stored bytes.
  std::ranges::copy(ByteView(leading_pages_).last(scratch_.size()), scratch_.begin());
  TRY(codec_->Decode(scratch_, {kLogNamePageNo, kMainFile}, disk_.path()));
  const std::optional<LogNameViews> names = DoGetLogNamesFromPage(scratch_);
  if (!names) return Fail(Code::kIoError, "The log's name in '", disk_.path(), "' is damaged.");
  if (!names->log.empty()) {
    log_paths_ = {PathBeside(disk_.path(), names->log), PathBeside(disk_.path(), names->mirror)};
  }
  return {};
}

Result<PageBuffer> DatabaseFile::ReadLeadingPages() const {
  PageBuffer pages(leading_pages_.size());
  TRY(disk_.Read(0, pages));
  return pages;
}

Status DatabaseFile::CheckNotEdited() const {
  if (TRY(ReadLeadingPages()) == leading_pages_) return {};
  return Fail(Code::kIoError, "The header of '", disk_.path(),
              "' was changed while the database was running; start it again.");
}

Status DatabaseFile::PutHeader(const Header& header) {
  const PageBuffer page = TRY(header.Encode(*codec_));
  // Set before the write, since a failed write or sync may still have changed the disk. A failed
  // Encode adds no doubt, as nothing was written.
  header_in_doubt_ = true;
  TRY(disk_.Write(0, page));
  TRY(disk_.Sync());
  header_in_doubt_ = false;
  std::ranges::copy(page, leading_pages_.begin());
  return {};
}

Status DatabaseFile::WriteHeader(const Header& header) {
  TRY(PutHeader(header));
  // Replaced only after success, so that after a failure SettleHeader writes the former header
  // back.
  header_ = header;
  return {};
}

Status DatabaseFile::SettleHeader() { return header_in_doubt_ ? PutHeader(header_) : Status(); }

Status DatabaseFile::ReadBody(uint32_t page_no, MutableByteView page) const {
  TRY(disk_.Read(page_no * page.size(), page));
  TRY(codec_->Decode(page, {page_no, kMainFile}, disk_.path()));
  Unwrap(page);
  return {};
}

// SQLite never writes some of its pages, and a hole would have no checksum.
Status DatabaseFile::WriteBody(uint32_t page_no, ByteView body) {
  TRY(Extend(page_no));
  TRY(codec_->Make(scratch_, {page_no, kMainFile}, DB_PAGE, body));
  TRY(disk_.Write(page_no * scratch_.size(), scratch_));
  // Extend has made page_count_ at least page_no, so equality means that the file grew by this
  // page. With 10 pages, writing page 12 first adds blank pages 10 and 11, and the count ends at
  // 13.
  if (page_no == page_count_) ++page_count_;
  return {};
}

Status DatabaseFile::Extend(uint32_t pages) {
  if (pages <= page_count_) return {};
  Status status = WriteBlankPages(disk_, *codec_, kMainFile, page_count_, pages);
  if (status.ok()) {
    page_count_ = pages;
  } else {
    (void)disk_.Truncate(page_count_ * scratch_.size());  // gives the room back to a full disk
  }
  return status;
}

}  // namespace dbserver
