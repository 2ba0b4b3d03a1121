#include <gtest/gtest.h>

#include <vector>

#include "base/containers/bit_set.h"
#include "base/containers/expanding_array.h"
#include "base/containers/set.h"
#include "support/faults.h"

namespace admintool {
namespace {

using Numbers = std::vector<uint32_t>;

SetPtr MakeSet(const Numbers& elements) {
  a_set* set = nullptr;
  for (const uint32_t element : elements) set = SetAddElement(set, element);
  return SetPtr(set);
}

Numbers Elements(const a_set* set) {
  Numbers elements;
  uint32_t element = 0;
  for (bool found = SetFirstElement(set, element); found; found = SetNextElement(set, element)) {
    elements.push_back(element);
  }
  return elements;
}

BitSet MakeBits(const Numbers& stored, bool inverted = false) {
  BitSet set;
  for (const uint32_t bit : stored) set.set(bit);
  if (inverted) set.notSelf();
  return set;
}

// Runs the action with its first allocation failing, and hides the report.
template <typename Action>
void WithoutMemory(Action action) {
  testing::internal::CaptureStdout();
  {
    const test::AllocationFault fault(1);
    action();
  }
  testing::internal::GetCapturedStdout();
}

TEST(Set, CombinesSetsOfDifferentSizes) {
  const SetPtr wide = MakeSet({1, 31, 32, 70});
  EXPECT_EQ(wide->size, 3u);
  EXPECT_EQ(Elements(SetPtr(SetOr(MakeSet({2}).release(), wide.get())).get()),
            (Numbers{1, 2, 31, 32, 70}));

  const SetPtr copy(SetDuplicate(wide.get()));
  EXPECT_EQ(Elements(SetDifference(copy.get(), MakeSet({31, 200}).get())), (Numbers{1, 32, 70}));
  EXPECT_EQ(Elements(SetAnd(copy.get(), SetPtr(SetFull(0)).get())), Numbers{1});
  EXPECT_EQ(copy->size, 1u);
  EXPECT_FALSE(SetIsDisjoint(copy.get(), wide.get()) || SetIsSame(copy.get(), wide.get()));

  for (const uint32_t element : {31, 32, 70, 500}) SetRemoveElement(wide.get(), element);
  EXPECT_TRUE(SetIsSame(copy.get(), wide.get()) && SetIsSame(wide.get(), copy.get()));
  EXPECT_TRUE(SetIsEmpty(SetAnd(wide.get(), nullptr)));
  EXPECT_EQ(Elements(SetPtr(SetFull(33)).get()).size(), 64u);
}

TEST(Set, FailedGrowthReleasesTheSet) {
  a_set* set = MakeSet({1}).release();
  WithoutMemory([&] { set = SetAddElement(set, 1000); });
  EXPECT_EQ(set, nullptr);
}

TEST(BitSet, OperationsHoldForEveryMixOfComplementsAndLengths) {
  std::vector<BitSet> sets;
  for (const bool inverted : {false, true}) {
    for (const Numbers& stored : {Numbers{}, {3, 40}, {3, 64, 130}})
      sets.push_back(MakeBits(stored, inverted));
  }
  for (const BitSet& left : sets) {
    for (const BitSet& right : sets) {
      BitSet either = left, both = left, only_left = left;
      either.orWith(right);
      both.andWith(right);
      only_left.remove(right);
      for (const uint32_t bit : {0, 3, 40, 64, 100, 130, 1000}) {
        EXPECT_EQ(either.isSet(bit), left.isSet(bit) || right.isSet(bit));
        EXPECT_EQ(both.isSet(bit), left.isSet(bit) && right.isSet(bit));
        EXPECT_EQ(only_left.isSet(bit), left.isSet(bit) && !right.isSet(bit));
      }
      EXPECT_EQ(left.isSame(right), &left == &right);
      either.andWith(left);
      EXPECT_TRUE(either.isSame(left));
    }
  }
}

TEST(BitSet, WalksAndEmptinessSeeStoredWordsOnly) {
  BitSet set = MakeBits({}, /*inverted=*/true);
  for (uint32_t bit = 0; bit < 64; ++bit) set.clear(bit);
  EXPECT_TRUE(set.isEmpty() && set.isSet(64));
  set.set(3);
  set.set(40);
  uint32_t pos = 0;
  Numbers seen;
  for (set.initLoopPos(pos); set.nextSetBit(pos);) seen.push_back(pos);
  EXPECT_EQ(seen, (Numbers{3, 40}));
  EXPECT_EQ(pos, 64u);

  set.clearSet();
  set.clear(64);
  set.initLoopPos(pos);
  EXPECT_FALSE(set.nextSetBit(pos) || set.isSet(1000));
  EXPECT_EQ(pos, 128u);
}

TEST(BitSet, TheErrorStateLastsAndSpreads) {
  BitSet set = MakeBits({1});
  WithoutMemory([&] { set.set(1000); });
  set.set(2);
  EXPECT_TRUE(set.error() && !set.isSet(1) && !set.isSet(2) && !set.isSame(set));
  BitSet other;
  other.orWith(set);
  EXPECT_TRUE(other.error() && BitSet(set).error());
}

TEST(ExpandingArray, GrowsAndWalksInIndexOrder) {
  int x = 0, y = 0;
  ExpandingArray<int> array;
  EXPECT_EQ(array.add(0, &x), nullptr);
  EXPECT_EQ(array.holes(), 30u);
  array.add(29, &x);
  EXPECT_EQ(array.holes(), 46u);
  EXPECT_EQ(array.add(29, &y), &x);
  EXPECT_TRUE(array.at(29) == &y && array.at(45) == nullptr && array.at(UINT32_MAX) == nullptr);

  for (const uint32_t index : {500, 7, 8}) array.add(index, &x);
  array.add(7, nullptr);
  EXPECT_EQ(array.remove(8), &x);
  EXPECT_FALSE(array.getEntrySet().isSet(8));
  uint32_t pos = 0;
  Numbers seen;
  for (array.initLoopPos(pos); array.nextEntry(pos) != nullptr;) seen.push_back(pos);
  EXPECT_EQ(seen, (Numbers{0, 29, 500}));

  array.add(3'000'000'000, &x);
  EXPECT_TRUE(array.error() && array.at(0) == nullptr && array.add(0, &y) == nullptr);
}

TEST(ExpandingStack, PopsInReverseAndReportsLackOfMemory) {
  int values[100];
  ExpandingStack<int> stack(1);
  for (int& value : values) ASSERT_TRUE(stack.push(&value));
  for (int i = 99; i >= 0; --i) EXPECT_EQ(stack.pop(), &values[i]);
  EXPECT_EQ(stack.pop(), nullptr);

  WithoutMemory([&] {
    while (stack.push(values)) continue;
  });
  EXPECT_TRUE(stack.error() && stack.isEmpty());
}

}  // namespace
}  // namespace admintool
