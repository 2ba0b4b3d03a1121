// What both page caches share: the numbering of pages and the temporary files that hold the pages
// which are not in memory.
#pragma once

#include <sys/uio.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/unique_fd.h"
#include "base/function_ref.h"
#include "storage/temp/caches/cached_page.h"
#include "storage/temp/page_cache.h"

namespace admintool {

// A stack of freed page numbers, kept in the freed pages themselves.
class CacheFreeList {
 public:
  static constexpr uint32_t kEntriesPerPage = 1022;

  explicit CacheFreeList(VDataCacheBase& cache) : _cache(cache) {}

  void Push(page_num page);
  page_num Pop();  // 0 when the stack is empty

 private:
  struct FreeListPage {
    page_num nextPage = 0;
    uint32_t entryCnt = 0;
    std::array<page_num, kEntriesPerPage> freePages{};
  };
  static_assert(sizeof(FreeListPage) == kTempPageSize);

  VDataCacheBase& _cache;
  page_num _curPageId = 0;
  FreeListPage _curListPage;
};

// The files are created when first written to, and deleted with the cache.
class VDataCacheUtil : public VDataCacheBase {
 public:
  static constexpr uint32_t kPagesPerFile = 524288;
  static constexpr uint32_t kMaxFiles = 100;

  VDataCacheUtil(const VEnvironment* env, std::string_view tempfileprefix);
  ~VDataCacheUtil() override;

  page_num NewPage() override;
  void FreePage(page_num page) override;
  bool HasFailed() const override { return failed_; }

  // Lets a cache that can change its size do so now.
  virtual void EvalCacheSize() {}

 protected:
  // The pages of long values are written once and read back in order, so they move in runs of up
  // to kRunPages: the dirty pages of a kind next to one that must be written go with it, and the
  // pages of the aligned window around one that must be read come with it.
  static constexpr uint32_t kRunPages = 64;
  static bool MovesInRuns(a_tc_page_type type) {
    return type == TC_BLOB_PAGE || type == TC_UPLD_BLOB_PAGE;
  }

  // The buffer that holds the page, if there is one.
  virtual CachedPage* Held(page_num page) = 0;

  void ReadFromFile(void* data, page_num page);
  void WriteToFile(const void* data, page_num page);
  // The pages from `page` on, from their buffers.
  void WriteToFile(const iovec* pages, page_num page, uint32_t count);
  // As ReadFromFile, and passes each page of the window that the cache does not hold to `keep`,
  // as read from the file. The page itself is not passed.
  void ReadWindow(void* data, page_num page, FunctionRef<void(const TempPage&, page_num)> keep);

  // Writes a page to its file if that does not have its content yet, with its run.
  void Clean(CachedPage& page);

 private:
  struct a_tio_file_handle {
    UniqueFd file;
    std::string filename;
  };

  a_tio_file_handle& FileOf(page_num page);
  void CreateFile(a_tio_file_handle& handle);
  [[noreturn]] void Fail();

  static_assert(kPagesPerFile % kRunPages == 0);

  std::string _tempFilePrefix;
  std::array<a_tio_file_handle, kMaxFiles> _fileHandles;
  std::vector<TempPage> window_;  // the pages of a window on their way from a file
  page_num _nextNewPage = 1;
  CacheFreeList _freeList{*this};
  bool failed_ = false;
};

}  // namespace admintool
