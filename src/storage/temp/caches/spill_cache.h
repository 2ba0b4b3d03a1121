// What both page caches share: the numbering of pages and the temporary files that hold the pages
// which are not in memory.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/files/unique_fd.h"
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
  void ReadFromFile(void* data, page_num page);
  void WriteToFile(const void* data, page_num page);

  // Writes a page to its file if that does not have its content yet.
  void Clean(CachedPage& page);

 private:
  struct a_tio_file_handle {
    UniqueFd file;
    std::string filename;
  };

  a_tio_file_handle& FileOf(page_num page);
  void CreateFile(a_tio_file_handle& handle);
  [[noreturn]] void Fail();

  std::string _tempFilePrefix;
  std::array<a_tio_file_handle, kMaxFiles> _fileHandles;
  page_num _nextNewPage = 1;
  CacheFreeList _freeList{*this};
  bool failed_ = false;
};

}  // namespace admintool
