#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/os/memory_sizes.h"
#include "storage/temp/caches/cache_limits.h"
#include "storage/temp/caches/spill_cache.h"

namespace admintool {

// What the growable cache knows of the machine.
struct MachineGauges {
  static int64_t MonotonicMilliseconds();

  uint64_t (*total_memory)() = OS_TotalPhysicalMemory;
  uint64_t (*available_memory)() = OS_AvailablePhysicalMemory;
  uint64_t (*working_set)() = OS_WorkingSetSize;
  int64_t (*milliseconds)() = MonotonicMilliseconds;
};

// A page cache that grows and shrinks, an extent at a time, with the pages in use and the machine's
// free memory. Downloaded pages and upload long values have shares of their own, so that they do
// not crowd out the rest.
class VDataDynCache final : public VDataCacheUtil {
 public:
  // With `verbose` the cache logs its limits and every decision about its size.
  VDataDynCache(const VEnvironment* env, const CacheLimits& limits, std::string_view tempfileprefix,
                bool verbose, const MachineGauges& gauges = {});

  bool IsReady() const override { return true; }
  page_num NewPage() override;
  void FreePage(page_num page) override;
  void WritePage(const void* data, page_num page, a_tc_page_type type, bool dirty) override;
  const TempPage& LendPage(page_num page, a_tc_page_type type) override;
  void SetTypeAttribute(int /*type_or_all*/, PageTypeAttribute /*attribute*/,
                        bool /*on*/) override {}
  void SetDesiredCacheComposition(const CacheComposition& percentages) override;
  void EvalCacheSize() override;

  // In bytes.
  int64_t currentSize() const { return static_cast<int64_t>(_cachedPages.size()) * _extentSize; }

 private:
  using CachedPageGroup = std::vector<CachedPage>;

  struct ListShare {
    PageQueue pages;
    uint32_t target_percent = 0;
  };
  enum ListNumber { kGeneralList, kDownloadList, kUploadBlobList, kListCount };

  static ListNumber ListOf(a_tc_page_type type);
  template <typename... Args>
  void Log(uint32_t id, const Args&... args) const;

  void EvalCacheSizeIfDue();
  int64_t WantedSize();
  void GrowTo(int64_t size);
  void ShrinkTo(int64_t size);
  CachedPage* Held(page_num page) override { return table_.Find(page); }
  CachedPage& SpareBuffer();
  // Takes a buffer for a page as its file holds it.
  CachedPage& Hold(const void* data, page_num page, a_tc_page_type type);
  void Drop(CachedPage& page);

  MachineGauges gauges_;
  bool _verbose;
  CacheSizes limits_;
  int64_t _extentSize;
  int64_t _numAllocatedPages = 0;
  bool _growBasedOnPageCnt = false;
  int64_t _lastCacheSizeReset = 0;
  std::vector<CachedPageGroup> _cachedPages;
  PageTable table_;
  PageQueue spare_;
  std::array<ListShare, kListCount> _lruPageList;
};

}  // namespace admintool
