#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "storage/temp/caches/spill_cache.h"

namespace admintool {

// A page cache of fixed size. Each page type has a share of the buffers; when none is spare, the
// type that is furthest above its share gives up its oldest page.
class VDataStdCache final : public VDataCacheUtil {
 public:
  // Ask IsReady afterwards.
  VDataStdCache(const VEnvironment* env, uint32_t available_memory,
                std::string_view tempfileprefix = {});

  bool IsReady() const override { return _ready; }
  void FreePage(page_num page) override;
  void WritePage(const void* data, page_num page, a_tc_page_type type, bool dirty) override;
  const TempPage& LendPage(page_num page, a_tc_page_type type) override;
  void SetTypeAttribute(int type_or_all, PageTypeAttribute attribute, bool on) override;
  void SetDesiredCacheComposition(const CacheComposition& /*percentages*/) override {}

  size_t pageCount() const { return buffers_.size(); }

 private:
  struct a_cache_node_queue {
    PageQueue pages;
    size_t highWaterMark = 0;
    bool gives_up_buffers = true;
    bool held_in_memory = true;
  };

  CachedPage* Held(page_num page) override { return table_.Find(page); }
  CachedPage* SpareBuffer();
  void Drop(CachedPage& page);

  bool _ready = false;
  std::vector<CachedPage> buffers_;
  PageTable table_;
  PageQueue spare_;
  std::array<a_cache_node_queue, TC_LAST_PAGE_TYPE> _typedQueues;
  TempPage read_;  // a page read from its file, which the cache may not keep
};

}  // namespace admintool
