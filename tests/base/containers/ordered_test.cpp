#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <vector>

#include "base/containers/account_manager.h"
#include "base/containers/skip_list.h"
#include "support/faults.h"

namespace admintool {
namespace {

struct Key : SkipListKey {
  explicit Key(int number) : value(number) {}
  int value;
};

struct Entry : SkipListEntry {
  explicit Entry(int number) : value(number) {}

  const SkipListKey* getKey() const override { return new Key(value); }
  void freeKey(const SkipListKey* key) const override { delete static_cast<const Key*>(key); }
  CompareResult compare(const SkipListKey& key) const override {
    const int wanted = static_cast<const Key&>(key).value;
    if (wanted == value) return CompareResult::KeyIsEqual;
    return wanted < value ? CompareResult::KeyIsBefore : CompareResult::KeyIsAfter;
  }

  int value;
};

TEST(SkipList, AgreesWithAMultimapUnderRandomUse) {
  for (const size_t max_chunk_size : {size_t{1}, size_t{UINT32_MAX}}) {
    SkipList list(ut_malloc, ut_free, max_chunk_size);
    std::multimap<int, SkipListEntry*> model;
    std::mt19937 random(1);
    for (int step = 0; step < 5000; ++step) {
      const int number = static_cast<int>(random() % 500);
      const auto first = model.lower_bound(number);
      const bool present = first != model.end() && first->first == number;
      ASSERT_EQ(list.get(Key(number)), present ? first->second : nullptr);
      if (random() % 3 != 0) {
        ASSERT_TRUE(list.add(model.emplace_hint(first, number, new Entry(number))->second));
      } else {
        delete list.remove(Key(number));
        if (present) model.erase(first);
      }
    }

    SkipListFinger finger(list);
    for (const auto& [number, entry] : model) ASSERT_EQ(finger.moveForward(), entry);
    EXPECT_TRUE(finger.moveForward() == nullptr && finger.getNodeHeightOfTarget() == 0);
    for (int step = 0; step < 1000; ++step) {
      const int number = static_cast<int>(random() % 520);
      const auto expected = model.lower_bound(number);
      ASSERT_EQ(finger.moveTo(Key(number)), expected != model.end() ? expected->second : nullptr);
      delete finger.remove();
      if (expected != model.end()) model.erase(expected);
    }
    list.deleteEntries();
    EXPECT_TRUE(list.isEmpty());
  }
}

std::vector<size_t> requested_sizes;

void* AllocateThreeChunks(size_t size) {
  requested_sizes.push_back(size);
  return requested_sizes.size() <= 7 ? ut_malloc(size) : nullptr;
}

TEST(SkipList, ChunksGrowByHalfUntilMemoryFails) {
  requested_sizes.clear();
  SkipList list(AllocateThreeChunks, ut_free);
  SkipListFinger finger(list);
  std::deque<Entry> entries;
  while (list.add(&entries.emplace_back(1))) continue;

  ASSERT_EQ(requested_sizes.size(), 8u);
  EXPECT_EQ((std::vector{requested_sizes[1], requested_sizes[3], requested_sizes[5]}),
            (std::vector<size_t>{1008, 1504, 2256}));
  EXPECT_TRUE(list.error() && list.isEmpty());
  EXPECT_TRUE(list.get(Key(1)) == nullptr && finger.getEntry() == nullptr);
  EXPECT_FALSE(finger.insert(&entries.front()));
}

TEST(AccountManager, KeepsAccountsInUnsignedOrder) {
  char data[] = "abc";
  int details = 0;
  AccountManager<char, int> accounts(suicide);
  accounts.create(7, &data[1]);
  accounts.setLogGenDetails(&details);
  accounts.create(UINT32_MAX, &data[2]);
  accounts.create(3, &data[0]);
  EXPECT_TRUE(accounts.getActiveId() == 3 && accounts.getLogGenDetails() == nullptr);

  EXPECT_TRUE(accounts.activateAccountByIndex(1) && !accounts.activateAccountByIndex(3));
  EXPECT_EQ(accounts.getLogGenDetails(), &details);
  EXPECT_EQ(accounts.destroyActive(), &data[1]);
  EXPECT_FALSE(accounts.accountExists(7) || accounts.activateAccount(7));
  EXPECT_EQ(spawn([&] { accounts.create(3, nullptr); }), kOutOfMemoryStatus);

  std::string left;
  while (accounts.activateFirstAccount()) left += *accounts.destroyActive();
  EXPECT_EQ(left, "ac");
}

TEST(AccountManager, FailedGrowthIsFatalButLosesNothing) {
  AccountManager<void> accounts(suicide);
  for (uint32_t id = 1024; id > 0; --id) accounts.create(id, nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(spawn([&] {
              const test::AllocationFault fault(1);
              accounts.create(0, nullptr);
            }),
            kOutOfMemoryStatus);
  testing::internal::GetCapturedStdout();

  accounts.create(0, nullptr);
  ASSERT_EQ(accounts.getCount(), 1025u);
  for (uint32_t i = 0; i < 1025; ++i)
    EXPECT_TRUE(accounts.activateAccountByIndex(i) && accounts.getActiveId() == i);
}

}  // namespace
}  // namespace admintool
