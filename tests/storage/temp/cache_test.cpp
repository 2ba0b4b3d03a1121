#include <gmock/gmock.h>

#include <map>
#include <random>

#include "base/bytes.h"
#include "messages/temp_store.h"
#include "storage/temp/caches/fixed_cache.h"
#include "storage/temp/caches/growable_cache.h"
#include "storage/temp/page_files/page_file.h"
#include "store_fixture.h"

namespace admintool {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using PageCacheTest = TempStoreTest;

constexpr int64_t kMiB = 1 << 20;

void Put(VDataCacheBase& cache, page_num page, uint32_t mark, a_tc_page_type type = TC_TRAN_PAGE) {
  TempPage data{};
  StoreLittle(&data[kTempPageSize - sizeof mark], mark);
  cache.WritePage(data.data(), page, type, true);
}

uint32_t Get(VDataCacheBase& cache, page_num page, a_tc_page_type type = TC_TRAN_PAGE) {
  TempPage data{};
  cache.ReadPage(data.data(), page, type);
  return LoadLittle<uint32_t>(&data[kTempPageSize - sizeof(uint32_t)]);
}

// Gauges that the test sets.
uint64_t available_memory;
int64_t now;
const MachineGauges kGauges = {.total_memory = [] { return uint64_t{1000 * kMiB}; },
                               .available_memory = [] { return available_memory; },
                               .working_set = [] { return uint64_t{0}; },
                               .milliseconds = [] { return now; }};

CacheLimit Bytes(int64_t count) { return {CVST_ABSOLUTE, static_cast<uint32_t>(count)}; }
CacheLimit Percent(uint32_t value) { return {CVST_PERCENT, value}; }

TEST_F(PageCacheTest, BothCachesEqualAMap) {
  available_memory = 100 * kMiB;
  VDataStdCache one_page(&env_, kOnePageCache);
  VDataStdCache fixed(&env_, 100000, "TVSY");
  VDataDynCache growable(&env_, {Bytes(4096), Bytes(4096), Bytes(kMiB)}, "", false, kGauges);
  for (VDataCacheUtil* cache : std::array<VDataCacheUtil*, 3>{&one_page, &fixed, &growable}) {
    std::mt19937 random(1);
    std::map<page_num, uint32_t> model;
    for (int step = 0; step < 8000; ++step) {
      const auto type = static_cast<a_tc_page_type>(random() % TC_LAST_PAGE_TYPE);
      const auto some = model.lower_bound(random() % 2000);
      if (step % 500 == 0) {
        available_memory = random() % 2 * 100 * kMiB;
        cache->EvalCacheSize();
      }
      if (some == model.end() || random() % 4 == 0) {
        const page_num page = cache->NewPage();
        ASSERT_FALSE(model.contains(page));
        Put(*cache, page, model[page] = random(), type);
        continue;
      }
      ASSERT_EQ(Get(*cache, some->first, type), some->second);
      if (random() % 2 == 0) {
        Put(*cache, some->first, some->second = random(), type);
      } else {
        cache->FreePage(some->first);
        model.erase(some);
      }
    }
  }
  EXPECT_EQ(TemporaryFiles(), 3);
}

// Pages of long values are written in runs and read in windows. The pages that a window brings
// are never older than those that the cache held, even when keeping them lets go of those.
TEST_F(PageCacheTest, WindowsBringNoPageOlderThanTheCaches) {
  available_memory = 100 * kMiB;
  constexpr uint32_t kHeld = 8;
  VDataStdCache fixed(&env_, kHeld * (kTempPageSize + 32) + 140);
  VDataDynCache growable(
      &env_,
      {Bytes(kHeld * kTempPageSize), Bytes(kHeld * kTempPageSize), Bytes(kHeld * kTempPageSize)},
      "", false, kGauges);
  for (VDataCacheUtil* cache : std::array<VDataCacheUtil*, 2>{&fixed, &growable}) {
    for (page_num page = 1; page <= 72; ++page) Put(*cache, cache->NewPage(), page, TC_BLOB_PAGE);
    // Page 60 is changed, and let go of while the window of page 1 is kept.
    Put(*cache, 60, 6000, TC_BLOB_PAGE);
    EXPECT_EQ(Get(*cache, 1, TC_BLOB_PAGE), 1);
    EXPECT_EQ(Get(*cache, 60, TC_BLOB_PAGE), 6000);
    for (page_num page = 72; page >= 1; --page) {
      ASSERT_EQ(Get(*cache, page, TC_BLOB_PAGE), page == 60 ? 6000 : page) << page;
    }
    for (page_num page = 1; page <= 72; ++page) cache->FreePage(page);
  }
}

// A lent page is what was last written, whether it was still held or had to come from its file.
TEST_F(PageCacheTest, LentPagesHoldTheirLastContent) {
  available_memory = 100 * kMiB;
  VDataStdCache one_page(&env_, kOnePageCache);
  VDataDynCache growable(&env_, {Bytes(4096), Bytes(4096), Bytes(16384)}, "", false, kGauges);
  for (VDataCacheUtil* cache : std::array<VDataCacheUtil*, 2>{&one_page, &growable}) {
    std::vector<page_num> pages(10);
    for (uint32_t n = 0; n < pages.size(); ++n) Put(*cache, pages[n] = cache->NewPage(), n);
    Put(*cache, pages[3], 33);
    for (int round = 0; round < 2; ++round) {
      for (uint32_t n = 0; n < pages.size(); ++n) {
        const TempPage& lent = cache->LendPage(pages[n], TC_TRAN_PAGE);
        ASSERT_EQ(LoadLittle<uint32_t>(&lent[kTempPageSize - 4]), n == 3 ? 33 : n) << n;
        ASSERT_EQ(Get(*cache, pages[n]), n == 3 ? 33 : n) << n;
      }
    }
  }
}

TEST_F(PageCacheTest, FreedNumbersAreUsedBeforeTheFileGrows) {
  VDataStdCache cache(&env_, kOnePageCache);
  cache.FreePage(cache.NewPage());
  constexpr page_num kCount = 3 * CacheFreeList::kEntriesPerPage;
  for (page_num page = 1; page <= kCount + 1; ++page) ASSERT_EQ(cache.NewPage(), page);
  for (page_num page = 1; page <= kCount; ++page) cache.FreePage(page);
  for (page_num page = kCount; page >= 1; --page) ASSERT_EQ(cache.NewPage(), page);
  EXPECT_EQ(cache.NewPage(), kCount + 2);
}

TEST_F(PageCacheTest, FixedCacheSpillsOnlyWhenFullOrToldTo) {
  EXPECT_FALSE(VDataStdCache(&env_, 140).IsReady());
  EXPECT_EQ(VDataStdCache(&env_, kOnePageCache).pageCount(), 1);
  VDataStdCache cache(&env_, 524288);
  for (page_num page = 1; page <= 126; ++page) Put(cache, page, page);
  EXPECT_EQ(TemporaryFiles(), 0);
  Put(cache, 127, 127);
  const std::filesystem::directory_iterator file(directory_.path());
  EXPECT_EQ(file->file_size(), 2 * kTempPageSize);  // the oldest page, number 1

  cache.SetTypeAttribute(kAllPageTypes, PageTypeAttribute::kHeldInMemory, false);
  Put(cache, VDataCacheUtil::kPagesPerFile, 7);
  EXPECT_EQ(TemporaryFiles(), 2);
  EXPECT_EQ(Get(cache, VDataCacheUtil::kPagesPerFile), 7);
}

TEST_F(PageCacheTest, FileFailuresAreReportedAndFatal) {
  const auto fails_with = [&](const char* text, FunctionRef<void(VDataStdCache&)> work) {
    VDataStdCache cache(&env_, kOnePageCache);
    cache.SetTypeAttribute(TC_TRAN_PAGE, PageTypeAttribute::kHeldInMemory, false);
    EXPECT_EQ(spawn([&] { work(cache); }), 3) << text;
    EXPECT_THAT(errors_.text(), HasSubstr(text));
    EXPECT_THAT(errors_.text(), Not(HasSubstr("..")));  // the system's text ends the sentence
    errors_.Clear();
  };
  fails_with("could not be read", [](auto& cache) { Get(cache, 1); });
  fails_with("could not be written", [](auto& cache) { Put(cache, 52428800, 0); });
  const test::ScopedEnv missing("VQTMP16", directory_ / "missing");
  fails_with("missing/", [](auto& cache) { Put(cache, 1, 0); });
}

TEST_F(PageCacheTest, LimitsAreBoundedAndReconciled) {
  struct Case {
    CacheLimits limits;
    CacheSizes sizes;
    std::vector<uint32_t> warnings;
  };
  const std::vector<Case> cases = {
      {{}, {kMiB, kMiB, 600 * kMiB}, {}},
      {{.max = Bytes(1000)}, {4096, 4096, 4096}, {msg::kCacheMaxTooSmall}},
      {{.max = Percent(0)}, {4096, 4096, 4096}, {}},
      {{.max = Percent(UINT32_MAX)}, {kMiB, kMiB, kLargestCacheSize}, {}},
      {{.min = Bytes(8 * kMiB)}, {8 * kMiB, 8 * kMiB, 600 * kMiB}, {}},
      {{Bytes(20 * kMiB), Percent(1)}, {20 * kMiB, 20 * kMiB, 600 * kMiB}, {18419}},
      {{Percent(2), Percent(1)}, {10 * kMiB, 10 * kMiB, 600 * kMiB}, {18418}},
      {{Percent(2), {}, Bytes(2 * kMiB)}, {2 * kMiB, 2 * kMiB, 2 * kMiB}, {18456}},
      {{Bytes(20 * kMiB), {}, Percent(1)}, {20 * kMiB, 20 * kMiB, 20 * kMiB}, {18457}},
      {{{}, Percent(2), Bytes(2 * kMiB)}, {kMiB, 2 * kMiB, 2 * kMiB}, {18420}},
      {{{}, Percent(2), Percent(1)}, {kMiB, 20 * kMiB, 20 * kMiB}, {18421}},
  };
  for (const auto& [limits, sizes, warnings] : cases) {
    EXPECT_EQ(ResolveCacheLimits(limits, 1000 * kMiB, env_), sizes);
    std::vector<std::string> expected;
    for (const uint32_t id : warnings) expected.push_back(strings_.Format(id, sizes.max));
    EXPECT_EQ(log_.messages(), expected);
    log_.Clear();
  }
  EXPECT_EQ(ResolveCacheLimits({}, 0, env_).max, 2 * kMiB);
}

TEST_F(PageCacheTest, GrowableCacheFollowsUseAndFreeMemory) {
  available_memory = 100 * kMiB;
  VDataDynCache cache(&env_, {}, "", true, kGauges);
  for (int i = 0; i < 1000; ++i) Put(cache, cache.NewPage(), i);
  EXPECT_EQ(cache.currentSize(), kMiB);  // not yet due

  now += 2000;
  EXPECT_EQ(Get(cache, 1), 0);
  EXPECT_EQ(cache.currentSize(), 1200 * 4096);
  for (int i = 0; i < 1000; ++i) Put(cache, cache.NewPage(), i);
  EXPECT_GT(cache.currentSize(), 1800 * 4096);  // by use alone

  available_memory = 0;
  cache.EvalCacheSize();
  EXPECT_EQ(cache.currentSize(), kMiB);
  for (page_num page = 1; page <= 2000; ++page) ASSERT_EQ(Get(cache, page), (page - 1) % 1000);
  EXPECT_THAT(log_.text(), HasSubstr("Shrinking the cache to 1048576 bytes (256 pages)."));
}

TEST_F(PageCacheTest, DownloadGivesUpItsNewestPageFirst) {
  VDataDynCache cache(&env_, {.max = Bytes(16384)}, "", false, kGauges);
  Put(cache, 1, 1);
  for (page_num page = 2; page <= 5; ++page) Put(cache, page, page, TC_DNLD_PAGE);
  const std::filesystem::directory_iterator file(directory_.path());
  EXPECT_EQ(file->file_size(), 5 * kTempPageSize);  // page 4
}

TEST_F(PageCacheTest, PageFileSpansSeveralListPagesAndGivesAllBack) {
  VFileManager manager;
  manager.init(&env_, 1, "", nullptr);
  auto file = manager.create(TC_DNLD_PAGE);
  constexpr uint32_t kCount = 2 * PageList::kEntriesPerPage + 1;
  for (uint32_t index = 0; index < kCount; ++index) {
    if (index > 0) file->newPage();
    StoreLittle(file->page().data(), index);
  }
  EXPECT_EQ(manager.counts().page_count, kCount + 3);
  EXPECT_FALSE(file->readFromIndex(kCount));
  for (const uint32_t index : {0U, kCount - 1, 1019U, 1018U}) {
    ASSERT_TRUE(file->readFromIndex(index));
    EXPECT_EQ(LoadLittle<uint32_t>(file->page().data()), index);
  }
  file->rollbackPage();
  EXPECT_EQ(LoadLittle<uint32_t>(file->page().data()), kCount - 2);
  EXPECT_EQ(manager.counts().page_count, kCount + 1);
  manager.destroy(std::move(file));
  EXPECT_EQ(manager.counts().page_count, 0);

  manager.allocPage();
  manager.fini();
  EXPECT_EQ(errors_.text(), strings_.Format(msg::kTempPagesLeaked) + "\n");
}

}  // namespace
}  // namespace admintool
