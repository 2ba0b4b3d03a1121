#include "storage/temp/caches/spill_cache.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/paths/directories.h"
#include "locale/messages/cant_open.h"
#include "locale/messages/output.h"
#include "messages/temp_store.h"

namespace admintool {
namespace {

constexpr int kCreateAttempts = 5;
constexpr mode_t kPrivateMode = 0600;
constexpr int64_t kWholePage = kTempPageSize;

int64_t OffsetInFile(page_num page) { return page % VDataCacheUtil::kPagesPerFile * kWholePage; }

}  // namespace

void CacheFreeList::Push(page_num page) {
  if (_curPageId != 0 && _curListPage.entryCnt < kEntriesPerPage) {
    _curListPage.freePages[_curListPage.entryCnt++] = page;
    return;
  }
  if (_curPageId != 0) _cache.WritePage(&_curListPage, _curPageId, TC_LIST_PAGE, true);
  _curListPage.nextPage = _curPageId;
  _curListPage.entryCnt = 0;
  _curPageId = page;
}

page_num CacheFreeList::Pop() {
  if (_curListPage.entryCnt > 0) return _curListPage.freePages[--_curListPage.entryCnt];
  const page_num page = _curPageId;
  const page_num below = _curListPage.nextPage;
  if (below != 0) _cache.ReadPage(&_curListPage, below, TC_LIST_PAGE);
  _curPageId = below;
  return page;
}

VDataCacheUtil::VDataCacheUtil(const VEnvironment* env, std::string_view tempfileprefix)
    : VDataCacheBase(env), _tempFilePrefix(tempfileprefix) {}

VDataCacheUtil::~VDataCacheUtil() {
  for (a_tio_file_handle& handle : _fileHandles) {
    if (!handle.file) continue;
    handle.file.reset();
    _posix_unlink(handle.filename);
  }
}

page_num VDataCacheUtil::NewPage() {
  const page_num freed = _freeList.Pop();
  return freed != 0 ? freed : _nextNewPage++;
}

void VDataCacheUtil::FreePage(page_num page) {
  if (page + 1 == _nextNewPage) {
    _nextNewPage = page;
  } else {
    _freeList.Push(page);
  }
}

void VDataCacheUtil::ReadFromFile(void* data, page_num page) {
  const int file = FileOf(page).file.get();
  const int64_t count = _posix_pread(file, data, kTempPageSize, OffsetInFile(page));
  if (count == kWholePage) return;
  const UTLangStringBase& strings = _env->strings();
  MessageByID(strings, _env->_error_rtn, msg::kTempFileReadFailed,
              strings.Strerror(count < 0 ? errno : EIO));
  Fail();
}

void VDataCacheUtil::WriteToFile(const void* data, page_num page) {
  const iovec piece{.iov_base = const_cast<void*>(data), .iov_len = kTempPageSize};
  WriteToFile(&piece, page, 1);
}

void VDataCacheUtil::WriteToFile(const iovec* pages, page_num page, uint32_t count) {
  a_tio_file_handle& handle = FileOf(page);
  if (!handle.file) CreateFile(handle);
  const int64_t size = int64_t{count} * kWholePage;
  const int64_t written =
      _posix_pwritev(handle.file.get(), pages, static_cast<int>(count), OffsetInFile(page));
  if (written == size) return;
  const UTLangStringBase& strings = _env->strings();
  MessageByID(strings, _env->_error_rtn, msg::kTempFileWriteFailed, handle.filename,
              strings.Strerror(written < 0 ? errno : ENOSPC));
  Fail();
}

// The window ends where the file does, or where no page has been handed out; a short read only
// makes it shorter. A page in it that was never written holds what the file holds, which no one
// reads before the page is written.
void VDataCacheUtil::ReadWindow(void* data, page_num page,
                                FunctionRef<void(const TempPage&, page_num)> keep) {
  const page_num first = std::max<page_num>(page - page % kRunPages, 1);
  const page_num end = std::min<page_num>(page - page % kRunPages + kRunPages, _nextNewPage);
  if (end <= page + 1 && first == page) return ReadFromFile(data, page);
  const int file = FileOf(page).file.get();
  _env->Allocating([&] { window_.resize(kRunPages); });
  const int64_t count =
      _posix_pread(file, window_.data(), int64_t{end - first} * kWholePage, OffsetInFile(first));
  if (count < int64_t{page - first + 1} * kWholePage) return ReadFromFile(data, page);
  std::memcpy(data, window_[page - first].data(), kTempPageSize);
  // Those that are held are newer than the file. Which they are is settled before any is kept,
  // since keeping one may write another to the file and let go of it, and the window would then
  // hold that page as it was.
  const auto pages = static_cast<page_num>(count / kWholePage);
  std::array<bool, kRunPages> unheld{};
  for (page_num id = first; id < first + pages; ++id) unheld[id - first] = Held(id) == nullptr;
  for (page_num id = first; id < first + pages; ++id) {
    if (id != page && unheld[id - first]) keep(window_[id - first], id);
  }
}

void VDataCacheUtil::Clean(CachedPage& page) {
  if (!page.dirty) return;
  page.dirty = false;
  if (!MovesInRuns(page.type)) return WriteToFile(page.data.data(), page.id);
  const auto joins = [&](page_num id) {
    const CachedPage* next = id != 0 ? Held(id) : nullptr;
    return next != nullptr && next->dirty && next->type == page.type &&
           id / kPagesPerFile == page.id / kPagesPerFile;
  };
  page_num first = page.id;
  page_num last = page.id;
  while (last - first + 1 < kRunPages && joins(last + 1)) ++last;
  while (last - first + 1 < kRunPages && joins(first - 1)) --first;
  if (first == last) return WriteToFile(page.data.data(), page.id);
  // Written straight from the buffers, which stay where they are until the write is done.
  std::array<iovec, kRunPages> run;
  for (page_num id = first; id <= last; ++id) {
    CachedPage& held = id == page.id ? page : *Held(id);
    run[id - first] = {.iov_base = held.data.data(), .iov_len = kTempPageSize};
    held.dirty = false;
  }
  WriteToFile(run.data(), first, last - first + 1);
}

VDataCacheUtil::a_tio_file_handle& VDataCacheUtil::FileOf(page_num page) {
  if (page / kPagesPerFile < kMaxFiles) return _fileHandles[page / kPagesPerFile];
  const UTLangStringBase& strings = _env->strings();
  MessageByID(strings, _env->_error_rtn, msg::kTempStoreWriteFailed, strings.Strerror(EFBIG));
  Fail();
}

void VDataCacheUtil::CreateFile(a_tio_file_handle& handle) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    handle.filename = _env->Allocating([&] {
      return _tempFilePrefix.empty() ? GetTempFilename() : GetTempFilename(_tempFilePrefix);
    });
    handle.file.reset(_posix_open(handle.filename, O_RDWR | O_CREAT | O_EXCL, kPrivateMode));
    if (handle.file) return;
  }
  CantOpen(handle.filename, FileRole::kTemporary, _env->_error_rtn, _env->strings());
  Fail();
}

void VDataCacheUtil::Fail() {
  failed_ = true;
  _env->Fatal(StoreFailure::kTemporaryFile);
}

}  // namespace admintool
