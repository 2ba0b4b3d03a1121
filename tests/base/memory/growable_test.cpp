/*
 * Tests the containers that enlarge their own block: the byte buffer, the string and the stack.
 * Each is checked for exact capacities, which makes the growth rules part of what callers can rely
 * on. The buffer and the string are also run out of memory: the buffer leaves the surrounding
 * spawn() with a status, whereas the string carries on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/containers/stack.h"
#include "base/failure/exit_frame.h"
#include "base/memory/dynb.h"
#include "base/text/ut_string.h"
#include "support/faults.h"

namespace admintool {
namespace {

using test::AllocationFault;

TEST(Dynb, GrowsInStepsOfSixteen) {
  a_dynb dynb;
  for (uint32_t length = 1; length <= 46; ++length) {
    dynb_appchr(dynb, 'x');
    // Capacity is a multiple of 16 less 2, so the 15th character moves it from 14 to 30.
    EXPECT_EQ(dynb.avail, length <= 14 ? 14u : length <= 30 ? 30u : 46u) << length;
  }
}

TEST(Dynb, EditsText) {
  a_dynb dynb;
  dynb_trim(dynb);
  EXPECT_EQ(dynb_trim_left(dynb), 0u);
  dynb_appstr(dynb, "  ad");
  EXPECT_STREQ(dynb.buffer, "  ad");
  EXPECT_EQ(dynb_trim_left(dynb), 2u);
  // Inserting gives abXXcd, and deleting two characters at 2 leaves abcd, which is then padded to
  // six.
  dynb_insstr(dynb, 1, "bXXc");
  dynb_delete(dynb, 2, 2);
  dynb_pad(dynb, 6);
  EXPECT_EQ(dynb.view(), "abcd  ");
  dynb_appchr(dynb, '\0');
  dynb_trim(dynb);
  dynb_quote(dynb, '\'');
  // The appended view points into the buffer itself, which may move while growing. Two doublings
  // make four copies.
  for (int i = 0; i < 2; ++i) dynb_appstr(dynb, dynb.view());
  EXPECT_EQ(dynb.view(), "'abcd''abcd''abcd''abcd'");

  dynb_chop(dynb, 3);
  const HeapPtr<char> stolen(dynb_steal(dynb));
  EXPECT_EQ(std::string_view(stolen.get(), 3), "'ab");
  EXPECT_TRUE(dynb.buffer == nullptr && dynb.used == 0 && dynb.avail == 0);
}

TEST(Dynb, HoldsElements) {
  a_dynb dynb;
  for (int value : {1, 2, 4, 5}) *static_cast<int*>(dynb_extend_el(dynb, 1, sizeof(int))) = value;
  // Capacity counts elements here: four ints need 16 bytes, more than 14, and the 30 of the next
  // step hold 7.
  EXPECT_EQ(dynb.avail, 30 / sizeof(int));
  *static_cast<int*>(dynb_insert_el(dynb, 2, 1, sizeof(int))) = 3;
  dynb_delete_el(dynb, 0, 2, sizeof(int));

  a_dynb bytes;
  // The first buffer counts elements and the second bytes, so the length has to be multiplied.
  dynb_appbuf(bytes, dynb.used * sizeof(int), dynb.buffer);
  std::vector<int> seen;
  dynb_foreach(bytes, sizeof(int),
               [&](a_dynb&, void* at) { seen.push_back(*static_cast<int*>(at)); });
  EXPECT_EQ(seen, (std::vector{3, 4, 5}));
}

TEST(Dynb, FailedGrowthLeavesTheFrameWithTheContentIntact) {
  a_dynb dynb;
  dynb_appstr(dynb, "kept");
  testing::internal::CaptureStdout();
  // Together with the 4 bytes in use this exceeds 32 bits and would wrap to 1, so the sum must be
  // checked before allocating.
  EXPECT_EQ(spawn([&] { dynb_add(dynb, UINT32_MAX - 2); }), kOutOfMemoryStatus);
  EXPECT_EQ(spawn([&] {
              const AllocationFault fault(1);
              dynb_add(dynb, 100);
            }),
            kOutOfMemoryStatus);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Out of memory\nOut of memory\n");
  EXPECT_EQ(dynb.view(), "kept");
  EXPECT_DEATH(dynb_add(dynb, SIZE_MAX), "");
}

TEST(UTString, TellsNoTextFromEmptyText) {
  UTString text;
  // Appending empty text to no text leaves no text; assigning it makes the string empty.
  text += "";
  EXPECT_TRUE(text == nullptr && text != "" && text == UTString() && text.eqi(nullptr));
  text = "";
  EXPECT_TRUE(text == "" && text != nullptr && text != UTString() && !text.eqi(nullptr));
  text = nullptr;
  EXPECT_EQ(text.c_str(), nullptr);
}

TEST(UTString, AppendsWithPredictiveGrowth) {
  UTString text;
  // The remainder is 615, so the text is n-42615Ab with nine characters.
  text << 'n' << -42 << UINT64_MAX % 1000 << UTString("Ab");
  EXPECT_EQ(text.capacity(), 15u);
  EXPECT_TRUE(text.eqi("N-42615aB"));
  text += "1234567";
  // 16 characters are needed and half as many added. The reserve of 1000 below gets 256 extra
  // instead of 500.
  EXPECT_EQ(text.capacity(), 24u);
  EXPECT_EQ((text + 8).view(), "n-42615Ab12345678");
  // The sum was a new string, so the text still ends after 16 characters.
  EXPECT_EQ(text[16], '\0');

  ASSERT_TRUE(text.predictive_reserve(1000));
  EXPECT_EQ(text.capacity(), 1256u);
  ASSERT_TRUE(text.resize(1, '.') && text.resize(3, '.'));
  EXPECT_STREQ(HeapPtr<char>(text.steal()).get(), "n..");
  EXPECT_EQ(text.length(), 0u);
}

TEST(UTString, AcceptsItsOwnTextAsOperand) {
  UTString text("0123456789");
  text += text;
  text += text.c_str() + 5;
  // The operands lie in the string's own block. The text grows to 20 and then 35 characters, of
  // which the last 17 remain.
  text = text.c_str() + 18;
  EXPECT_EQ(text.view(), "89567890123456789");
}

TEST(UTString, SurvivesLackOfMemory) {
  UTString text("kept");
  testing::internal::CaptureStdout();
  bool append_changed_nothing = false;
  {
    const AllocationFault fault(1, test::Fail::kFromThenOn);
    text += "more than the block holds";
    // Stored for later, so that no expectation runs while allocations fail.
    append_changed_nothing = text == "kept";
    // A failed assignment, unlike a failed append, drops the old text.
    text = "new";
  }
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(append_changed_nothing);
  EXPECT_EQ(text.c_str(), nullptr);
}

TEST(Stack, KeepsOneSlotFreeAndPopsInReverse) {
  ut_stack stack;
  for (uint32_t count = 1; count <= 12; ++count) {
    stack.push(count);
    // The fifth push already enlarges the block from 5 to 10.
    EXPECT_EQ(stack.capacity(), count / 5 * 5 + 5);
  }
  uint32_t value = 0;
  for (uint32_t expected = 12; expected >= 1; --expected)
    EXPECT_TRUE(stack.pop(value) && value == expected);
  EXPECT_FALSE(stack.pop(value));
}

}  // namespace
}  // namespace admintool
