#include "storage/temp/caches/growable_cache.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "locale/messages/output.h"
#include "messages/temp_store.h"

namespace admintool {
namespace {

constexpr int64_t kPage = kTempPageSize;
constexpr int64_t kSmallExtent = 16384;
constexpr int64_t kLargeExtent = 65536;
constexpr int64_t kRangeForLargeExtents = 1572864;
constexpr int64_t kBucketsPerInitialPage = 3;
constexpr int64_t kAvailableBytesPerBucket = 8192;

constexpr int64_t kResizeIntervalMilliseconds = 2000;
constexpr int64_t kHeadroomPages = 200;
constexpr int64_t kLeftToOthers = 5242880;

// Smaller changes are not made, so that the size does not flutter.
constexpr int64_t kSmallestShrink = 163840;
constexpr int64_t kSmallestGrowth = 81920;

// An unknown size comes as a huge one; sums of two must not overflow.
int64_t Signed(uint64_t bytes) {
  return static_cast<int64_t>(std::min<uint64_t>(bytes, INT64_MAX / 2));
}

}  // namespace

// Read at every page: the coarse clock costs a few nanoseconds, where the precise one would cost a
// good part of a page read from memory, and a few milliseconds are nothing to a 2-second interval.
int64_t MachineGauges::MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

template <typename... Args>
void VDataDynCache::Log(uint32_t id, const Args&... args) const {
  if (_verbose) MessageByID(_env->strings(), _env->_log_rtn, id, args...);
}

VDataDynCache::VDataDynCache(const VEnvironment* env, const CacheLimits& limits,
                             std::string_view tempfileprefix, bool verbose,
                             const MachineGauges& gauges)
    : VDataCacheUtil(env, tempfileprefix),
      gauges_(gauges),
      _verbose(verbose),
      limits_(ResolveCacheLimits(limits, gauges.total_memory(), *env)),
      _extentSize(limits_.max - limits_.min < kRangeForLargeExtents ? kSmallExtent : kLargeExtent) {
  SetDesiredCacheComposition(kDefaultCacheComposition);
  Log(msg::kCachePhysicalMemory, gauges_.total_memory());
  Log(msg::kCacheInitialSize, limits_.initial);
  Log(msg::kCacheMinSize, limits_.min);
  Log(msg::kCacheMaxSize, limits_.max);
  Log(msg::kCacheExtentSize, _extentSize);

  const int64_t available = std::min(Signed(gauges_.available_memory()), kLargestCacheSize);
  const int64_t buckets = std::max(limits_.initial * kBucketsPerInitialPage / kPage,
                                   available / kAvailableBytesPerBucket);
  Log(msg::kCacheBucketCount, buckets);
  _env->Allocating([&] { table_.SetBucketCount(buckets); });
  GrowTo(limits_.initial);
  _lastCacheSizeReset = gauges_.milliseconds();
}

page_num VDataDynCache::NewPage() {
  EvalCacheSizeIfDue();
  ++_numAllocatedPages;
  return VDataCacheUtil::NewPage();
}

void VDataDynCache::FreePage(page_num page) {
  EvalCacheSizeIfDue();
  --_numAllocatedPages;
  if (CachedPage* cached = table_.Find(page)) Drop(*cached);
  VDataCacheUtil::FreePage(page);
}

void VDataDynCache::WritePage(const void* data, page_num page, a_tc_page_type type, bool dirty) {
  EvalCacheSizeIfDue();
  CachedPage* cached = table_.Find(page);
  if (cached == nullptr) {
    cached = &SpareBuffer();
    table_.Insert(*cached, page);
  }
  std::memcpy(cached->data.data(), data, kTempPageSize);
  cached->dirty = dirty;
  cached->type = type;
  _lruPageList[ListOf(type)].pages.MakeNewest(*cached);
}

const TempPage& VDataDynCache::LendPage(page_num page, a_tc_page_type type) {
  EvalCacheSizeIfDue();
  CachedPage* cached = table_.Find(page);
  if (cached == nullptr && MovesInRuns(type)) {
    TempPage data;
    ReadWindow(data.data(), page,
               [&](const TempPage& kept, page_num id) { Hold(kept.data(), id, type); });
    cached = &Hold(data.data(), page, type);
  } else if (cached == nullptr) {
    cached = &SpareBuffer();
    ReadFromFile(cached->data.data(), page);
    cached->dirty = false;
    cached->type = type;
    table_.Insert(*cached, page);
  }
  _lruPageList[ListOf(type)].pages.MakeNewest(*cached);
  return cached->data;
}

CachedPage& VDataDynCache::Hold(const void* data, page_num page, a_tc_page_type type) {
  CachedPage& cached = SpareBuffer();
  std::memcpy(cached.data.data(), data, kTempPageSize);
  cached.dirty = false;
  cached.type = type;
  table_.Insert(cached, page);
  _lruPageList[ListOf(type)].pages.MakeNewest(cached);
  return cached;
}

void VDataDynCache::SetDesiredCacheComposition(const CacheComposition& percentages) {
  for (ListShare& list : _lruPageList) list.target_percent = 0;
  for (int type = TC_FIRST_PAGE_TYPE; type < TC_LAST_PAGE_TYPE; ++type) {
    _lruPageList[ListOf(static_cast<a_tc_page_type>(type))].target_percent += percentages[type];
  }
}

void VDataDynCache::EvalCacheSize() {
  const int64_t size = WantedSize();
  if (currentSize() - size > kSmallestShrink) ShrinkTo(size);
  if (size - currentSize() > kSmallestGrowth) GrowTo(size);
  _lastCacheSizeReset = gauges_.milliseconds();
}

VDataDynCache::ListNumber VDataDynCache::ListOf(a_tc_page_type type) {
  if (type == TC_DNLD_PAGE) return kDownloadList;
  return type == TC_UPLD_BLOB_PAGE ? kUploadBlobList : kGeneralList;
}

void VDataDynCache::EvalCacheSizeIfDue() {
  const bool outgrown =
      _growBasedOnPageCnt && _numAllocatedPages > currentSize() / kPage + kHeadroomPages;
  if (outgrown || gauges_.milliseconds() - _lastCacheSizeReset >= kResizeIntervalMilliseconds) {
    EvalCacheSize();
  }
}

int64_t VDataDynCache::WantedSize() {
  const int64_t available = Signed(gauges_.available_memory());
  const int64_t working_set = Signed(gauges_.working_set());
  Log(msg::kCacheEvaluating);
  Log(msg::kCacheAllocatedPages, _numAllocatedPages);
  Log(msg::kCacheAvailableMemory, available);
  Log(msg::kCacheWorkingSet, working_set);

  const int64_t needed = (_numAllocatedPages + kHeadroomPages) * kPage;
  const int64_t room = available + working_set - kLeftToOthers;
  // At its maximum the cache has nothing to gain from reading the gauges again at every page.
  _growBasedOnPageCnt = needed < room && needed < limits_.max;

  const int64_t size = std::clamp(std::min(needed, room), limits_.min, limits_.max);
  const int64_t nearest_extents = (size + _extentSize / 2 - 1) / _extentSize;
  return std::max<int64_t>(nearest_extents, 1) * _extentSize;
}

void VDataDynCache::GrowTo(int64_t size) {
  Log(msg::kCacheGrowing, size, size / kPage);
  while (currentSize() < size) {
    _env->Allocating([&] { _cachedPages.emplace_back(_extentSize / kPage); });
    for (CachedPage& page : _cachedPages.back()) spare_.MakeNewest(page);
  }
  Log(msg::kCacheResized, currentSize(), currentSize() / kPage);
}

// Gives up the extents that hold the fewest pages.
void VDataDynCache::ShrinkTo(int64_t size) {
  Log(msg::kCacheShrinking, size, size / kPage);
  const auto is_spare = [&](const CachedPage& page) { return page.queue == &spare_; };
  std::stable_sort(_cachedPages.rbegin(), _cachedPages.rend(), [&](const auto& a, const auto& b) {
    return std::count_if(a.begin(), a.end(), is_spare) >
           std::count_if(b.begin(), b.end(), is_spare);
  });
  while (currentSize() > size) {
    for (CachedPage& page : _cachedPages.back()) {
      if (is_spare(page)) continue;
      Clean(page);
      Drop(page);
    }
    for (CachedPage& page : _cachedPages.back()) spare_.Remove(page);
    _cachedPages.pop_back();
  }
  Log(msg::kCacheResized, currentSize(), currentSize() / kPage);
}

CachedPage& VDataDynCache::SpareBuffer() {
  if (!spare_.empty()) return *spare_.newest();

  const size_t page_count = currentSize() / kPage;
  const auto excess = [&](const ListShare& list) {
    return list.pages.Excess(list.target_percent * page_count / 100);
  };
  const ListShare* chosen = _lruPageList.data();
  for (const ListShare& list : _lruPageList) {
    if (chosen->pages.empty() || excess(list) > excess(*chosen)) chosen = &list;
  }
  // A download is read back from its start, so its newest page is the one needed last.
  const bool spooled = chosen == &_lruPageList[kDownloadList];
  CachedPage& victim = *(spooled ? chosen->pages.newest() : chosen->pages.oldest());
  Clean(victim);
  Drop(victim);
  return victim;
}

void VDataDynCache::Drop(CachedPage& page) {
  table_.Remove(page);
  spare_.MakeNewest(page);
}

}  // namespace admintool
