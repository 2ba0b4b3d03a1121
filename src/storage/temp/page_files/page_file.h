// Page files: growable sequences of pages, addressed by an index from 0, over one page cache.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "storage/temp/page_cache.h"
#include "storage/temp/page_files/page_list.h"

namespace admintool {

class VFile;

struct VFileDebug {
  uint32_t lifetime_allocated = 0;
  uint32_t lifetime_freed = 0;
  uint32_t page_count = 0;
  uint32_t biggest_count = 0;
};

// Hands out the pages of one cache and counts them. It must outlive its files.
class VFileManager {
 public:
  static constexpr uint32_t kDefaultCacheSize = 524288;
  static constexpr uint32_t kMinimumCacheSize = 8192;

  // Uses the caller's `cache` or, without one, its own fixed cache of `cache_mem` bytes (0 for the
  // default). An empty prefix gives the temporary files their default names.
  void init(const VEnvironment* env, uint32_t cache_mem, std::string_view tempfileprefix,
            VDataCacheBase* cache);

  // Deletes its own cache. In debug mode it reports the counts, and pages that were not given back.
  void fini();

  // A file of one empty page.
  std::unique_ptr<VFile> create(a_tc_page_type type);
  void destroy(std::unique_ptr<VFile> file);

  // For users that chain pages themselves, and read and write them through cache().
  page_num allocPage();
  void freePage(page_num page);

  const VEnvironment& env() const { return *_env; }
  VDataCacheBase& cache() const { return *_cache; }
  const VFileDebug& counts() const { return _vdebug; }

 private:
  const VEnvironment* _env = nullptr;
  VFileDebug _vdebug;
  VDataCacheBase* _cache = nullptr;
  std::unique_ptr<VDataCacheBase> own_cache_;
};

// One page of the file, the current one, is in the buffer. A new page, and one that was marked as
// changed, is written before another takes its place.
class VFile {
 public:
  VFile(VFileManager& manager, a_tc_page_type type);
  VFile(const VFile&) = delete;
  VFile& operator=(const VFile&) = delete;

  // Gives the pages back, but cannot call the fatal routine if that fails; `release` can.
  ~VFile();

  TempPage& page() { return _data_page; }
  const TempPage& page() const { return _data_page; }
  uint32_t currentIndex() const { return _curr_index; }
  uint32_t numPages() const { return _alloc_list.size(); }
  bool atLastPage() const { return _curr_index + 1 == numPages(); }

  // Identifies the file for as long as it exists.
  page_num getStoreAddress() const { return _alloc_list.address(); }

  void markChanged() { changed_ = true; }
  void writePage();

  // Appends a page and makes it current. The buffer is not cleared.
  void newPage();

  // False, with nothing changed, for an index beyond the file.
  bool readFromIndex(uint32_t index);
  void readLastPage();

  // Copies any page without making it current.
  bool copyPage(uint32_t index, TempPage& copy);

  // Any page of the file, without making it current: the buffer for the current one, else the
  // cache's bytes, valid until the next call on the file or the cache. The index must exist.
  const TempPage& View(uint32_t index);

  // Removes the last page, which must not be the only one. The one before it becomes current.
  void rollbackPage();

  // Starts again with one empty page.
  void reset();

  // Gives every page back. Afterwards the file may only be destroyed.
  void release();

  // Writes the current page and hands every page over to the caller, as PageList::Detach does,
  // keeping none. Afterwards the file may only be destroyed.
  page_num detach();

 private:
  void Load(uint32_t index);

  VFileManager& _manager;
  a_tc_page_type _page_type;
  bool changed_ = false;
  page_num _curr_page = 0;
  uint32_t _curr_index = 0;
  PageList _alloc_list;
  alignas(uint64_t) TempPage _data_page{};
};

}  // namespace admintool
