// A page buffer of a cache, and the two structures that buffers are linked into.
#pragma once

#include <cstddef>
#include <vector>

#include "storage/temp/page_cache.h"

namespace admintool {

class PageQueue;

struct CachedPage {
  // Leaves the data alone, so that the memory of a large cache is not touched before it is needed.
  CachedPage() {}  // NOLINT(modernize-use-equals-default,cppcoreguidelines-pro-type-member-init)

  PageQueue* queue = nullptr;
  CachedPage* older = nullptr;
  CachedPage* newer = nullptr;
  CachedPage* hash_chain = nullptr;
  page_num id = 0;
  bool dirty = false;
  a_tc_page_type type = TC_TABLE_PAGE;  // as it was last written or read
  TempPage data;
};

// Buffers from the oldest to the newest. A buffer is in one queue at a time.
class PageQueue {
 public:
  PageQueue() = default;
  PageQueue(const PageQueue&) = delete;
  PageQueue& operator=(const PageQueue&) = delete;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  CachedPage* oldest() const { return oldest_; }
  CachedPage* newest() const { return newest_; }

  // By how many buffers the queue exceeds `share`.
  size_t Excess(size_t share) const { return size_ > share ? size_ - share : 0; }

  // Takes the buffer from wherever it is queued.
  void MakeNewest(CachedPage& page) {
    if (page.queue != nullptr) page.queue->Remove(page);
    page.queue = this;
    page.older = newest_;
    page.newer = nullptr;
    (newest_ != nullptr ? newest_->newer : oldest_) = &page;
    newest_ = &page;
    ++size_;
  }

  void Remove(CachedPage& page) {
    (page.older != nullptr ? page.older->newer : oldest_) = page.newer;
    (page.newer != nullptr ? page.newer->older : newest_) = page.older;
    page.queue = nullptr;
    --size_;
  }

 private:
  CachedPage* oldest_ = nullptr;
  CachedPage* newest_ = nullptr;
  size_t size_ = 0;
};

// Finds buffers by page number.
class PageTable {
 public:
  void SetBucketCount(size_t count) { buckets_.assign(count, nullptr); }

  CachedPage* Find(page_num id) {
    CachedPage* page = Bucket(id);
    while (page != nullptr && page->id != id) page = page->hash_chain;
    return page;
  }

  void Insert(CachedPage& page, page_num id) {
    page.id = id;
    page.hash_chain = Bucket(id);
    Bucket(id) = &page;
  }

  void Remove(CachedPage& page) {
    CachedPage** link = &Bucket(page.id);
    while (*link != &page) link = &(*link)->hash_chain;
    *link = page.hash_chain;
  }

 private:
  CachedPage*& Bucket(page_num id) { return buckets_[id % buckets_.size()]; }

  std::vector<CachedPage*> buckets_;
};

}  // namespace admintool
