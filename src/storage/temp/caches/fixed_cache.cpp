#include "storage/temp/caches/fixed_cache.h"

#include <cstring>
#include <new>

namespace admintool {
namespace {

// What the memory allowance is charged beyond the pages themselves.
constexpr uint32_t kFixedOverhead = 140;
constexpr uint32_t kOverheadPerPage = 32;

constexpr size_t kBucketsPerPage = 2;

}  // namespace

VDataStdCache::VDataStdCache(const VEnvironment* env, uint32_t available_memory,
                             std::string_view tempfileprefix)
    : VDataCacheUtil(env, tempfileprefix) {
  if (available_memory < kFixedOverhead + kTempPageSize + kOverheadPerPage) return;
  const size_t count = (available_memory - kFixedOverhead) / (kTempPageSize + kOverheadPerPage);
  try {
    buffers_.resize(count);
    table_.SetBucketCount(kBucketsPerPage * count);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (CachedPage& buffer : buffers_) spare_.MakeNewest(buffer);

  size_t unshared = count;
  for (int type = TC_FIRST_PAGE_TYPE; type < TC_UPLD_BLOB_PAGE; ++type) {
    _typedQueues[type].highWaterMark = kDefaultCacheComposition[type] * count / 100;
    unshared -= _typedQueues[type].highWaterMark;
  }
  _typedQueues[TC_UPLD_BLOB_PAGE].highWaterMark = unshared;
  _ready = true;
}

void VDataStdCache::FreePage(page_num page) {
  if (CachedPage* cached = table_.Find(page)) Drop(*cached);
  VDataCacheUtil::FreePage(page);
}

void VDataStdCache::WritePage(const void* data, page_num page, a_tc_page_type type, bool dirty) {
  if (CachedPage* cached = table_.Find(page)) Drop(*cached);
  CachedPage* buffer = _typedQueues[type].held_in_memory ? SpareBuffer() : nullptr;
  if (buffer == nullptr) {
    if (dirty) WriteToFile(data, page);
    return;
  }
  std::memcpy(buffer->data.data(), data, kTempPageSize);
  buffer->dirty = dirty;
  buffer->type = type;
  table_.Insert(*buffer, page);
  _typedQueues[type].pages.MakeNewest(*buffer);
}

const TempPage& VDataStdCache::LendPage(page_num page, a_tc_page_type type) {
  if (const CachedPage* cached = table_.Find(page)) return cached->data;
  if (MovesInRuns(type) && _typedQueues[type].held_in_memory) {
    ReadWindow(read_.data(), page,
               [&](const TempPage& data, page_num id) { WritePage(data.data(), id, type, false); });
  } else {
    ReadFromFile(read_.data(), page);
  }
  WritePage(read_.data(), page, type, false);
  return read_;
}

void VDataStdCache::SetTypeAttribute(int type_or_all, PageTypeAttribute attribute, bool on) {
  for (int type = TC_FIRST_PAGE_TYPE; type < TC_LAST_PAGE_TYPE; ++type) {
    if (type_or_all != kAllPageTypes && type_or_all != type) continue;
    a_cache_node_queue& queue = _typedQueues[type];
    if (attribute == PageTypeAttribute::kGivesUpBuffers) queue.gives_up_buffers = on;
    if (attribute == PageTypeAttribute::kHeldInMemory) queue.held_in_memory = on;
  }
}

// Null when no buffer is spare and none can be freed.
CachedPage* VDataStdCache::SpareBuffer() {
  if (!spare_.empty()) return spare_.newest();

  const a_cache_node_queue* chosen = &_typedQueues[TC_FIRST_PAGE_TYPE];
  size_t largest_excess = 0;
  for (const a_cache_node_queue& queue : _typedQueues) {
    const size_t excess = queue.pages.Excess(queue.highWaterMark);
    if (!queue.gives_up_buffers || excess <= largest_excess) continue;
    chosen = &queue;
    largest_excess = excess;
  }
  CachedPage* victim = chosen->pages.oldest();
  if (victim == nullptr) return nullptr;
  Clean(*victim);
  Drop(*victim);
  return victim;
}

void VDataStdCache::Drop(CachedPage& page) {
  table_.Remove(page);
  spare_.MakeNewest(page);
}

}  // namespace admintool
