/*
 * Passes 2000 numbers from a producer thread to the test through three slots, so the ring wraps
 * many times and order must survive.
 */
#include "tools/bounded_buffer.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/bytes.h"

namespace admintool {
namespace {

TEST(BoundedBuffer, DeliversEverySlotInOrderAndThenTheEnd) {
  constexpr uint32_t kCount = 2000;
  ABoundedBuffer ring;
  ASSERT_TRUE(ring.init(3, sizeof kCount));
  std::thread producer([&] {
    for (uint32_t i = 0; i < kCount; ++i) {
      StoreLittle(ring.get_empty().data(), i);
      ring.put_full();
    }
    ring.producer_done();
  });
  uint32_t taken = 0;
  for (; const auto* slot = ring.get_full(); ring.put_empty()) {
    EXPECT_EQ(LoadLittle<uint32_t>(slot->data()), taken++);
  }
  producer.join();
  EXPECT_EQ(taken, kCount);
  // The end is lasting: asking again returns null at once.
  EXPECT_EQ(ring.get_full(), nullptr);
}

}  // namespace
}  // namespace admintool
