// The interface of the page caches, through which everything else in the temporary page store
// reaches its pages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "storage/temp/environment.h"

namespace admintool {

inline constexpr size_t kTempPageSize = 4096;
using TempPage = std::array<uint8_t, kTempPageSize>;

// Pages are numbered from 1.
using page_num = uint32_t;

// What a page holds. The caches divide their room by it.
enum a_tc_page_type : uint8_t {
  TC_TABLE_PAGE,
  TC_TRAN_PAGE,
  TC_BLOB_PAGE,
  TC_HASH_PAGE,
  TC_LIST_PAGE,
  TC_DNLD_PAGE,
  TC_UPLD_BLOB_PAGE,
  TC_LAST_PAGE_TYPE,  // the count
  TC_FIRST_PAGE_TYPE = TC_TABLE_PAGE,
};

// Percentages of a cache, by page type.
using CacheComposition = std::array<uint8_t, TC_LAST_PAGE_TYPE>;
inline constexpr CacheComposition kDefaultCacheComposition = {20, 30, 10, 20, 20, 0, 0};

// Both are on for every type of a new cache.
enum class PageTypeAttribute : uint8_t { kGivesUpBuffers = 1, kHeldInMemory = 2 };
inline constexpr int kAllPageTypes = -1;

class VDataCacheBase {
 public:
  explicit VDataCacheBase(const VEnvironment* env) : _env(env) {}
  VDataCacheBase(const VDataCacheBase&) = delete;
  VDataCacheBase& operator=(const VDataCacheBase&) = delete;
  virtual ~VDataCacheBase() = default;

  // Whether construction succeeded. A cache that is not ready may only be destroyed.
  virtual bool IsReady() const = 0;

  // The page must be written before it is read.
  virtual page_num NewPage() = 0;
  virtual void FreePage(page_num page) = 0;

  // These copy kTempPageSize bytes. Without `dirty` the bytes already equal those in the file.
  virtual void WritePage(const void* data, page_num page, a_tc_page_type type, bool dirty) = 0;
  void ReadPage(void* data, page_num page, a_tc_page_type type) {
    std::memcpy(data, LendPage(page, type).data(), kTempPageSize);
  }

  // What ReadPage does, without the copy: the bytes stay the cache's and are valid until its next
  // call. A reader of a few bytes of a page need not move 4 KiB.
  virtual const TempPage& LendPage(page_num page, a_tc_page_type type) = 0;

  // Each of these two is heeded by one kind of cache and ignored by the other.
  virtual void SetTypeAttribute(int type_or_all, PageTypeAttribute attribute, bool on) = 0;
  virtual void SetDesiredCacheComposition(const CacheComposition& percentages) = 0;

  // Whether a temporary file has failed, after which clean-up should not touch the pages.
  virtual bool HasFailed() const = 0;

 protected:
  const VEnvironment* _env;
};

}  // namespace admintool
