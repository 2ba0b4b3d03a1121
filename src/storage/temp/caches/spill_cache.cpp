#include "storage/temp/caches/spill_cache.h"

#include <fcntl.h>

#include <cerrno>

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
  a_tio_file_handle& handle = FileOf(page);
  if (!handle.file) CreateFile(handle);
  const int64_t count = _posix_pwrite(handle.file.get(), data, kTempPageSize, OffsetInFile(page));
  if (count == kWholePage) return;
  const UTLangStringBase& strings = _env->strings();
  MessageByID(strings, _env->_error_rtn, msg::kTempFileWriteFailed, handle.filename,
              strings.Strerror(count < 0 ? errno : ENOSPC));
  Fail();
}

void VDataCacheUtil::Clean(CachedPage& page) {
  if (page.dirty) WriteToFile(page.data.data(), page.id);
  page.dirty = false;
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
