#include <gtest/gtest.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "base/files/unique_fd.h"
#include "dbwire/frame.h"

namespace dbwire {
namespace {

class FrameReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::array<int, 2> ends{};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends.data()), 0);
    ours_ = admintool::UniqueFd(ends[0]);
    theirs_ = admintool::UniqueFd(ends[1]);
  }

  static Bytes Filled(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
  }

  admintool::UniqueFd ours_, theirs_;
};

// Frames that arrive together come out one by one; what came behind one waits in the reader, and a
// frame longer than its buffer is read into place.
TEST_F(FrameReaderTest, TakesFramesApartWhateverTheyArriveWith) {
  const std::array sent = {Filled(1, 1),    Filled(0, 0),    Filled(20'000, 3),
                           Filled(4095, 4), Filled(4096, 5), Filled(17, 6)};
  for (const Bytes& frame : sent) ASSERT_TRUE(SendFrame(theirs_.get(), frame));

  FrameReader reader(ours_.get());
  Bytes frame = Filled(50, 9);  // an earlier frame's bytes must not show through
  for (size_t i = 0; i < sent.size(); ++i) {
    ASSERT_TRUE(reader.Receive(frame)) << i;
    EXPECT_EQ(frame, sent[i]) << i;
  }
  EXPECT_FALSE(reader.HasBuffered());

  ASSERT_TRUE(SendFrame(theirs_.get(), Filled(3, 7)));
  ASSERT_TRUE(SendFrame(theirs_.get(), Filled(2, 8)));
  ASSERT_TRUE(reader.Receive(frame));
  EXPECT_TRUE(reader.HasBuffered());  // the second came along with the first
  ASSERT_TRUE(reader.Receive(frame));
  EXPECT_EQ(frame, Filled(2, 8));
  EXPECT_FALSE(reader.HasBuffered());
}

TEST_F(FrameReaderTest, FailsOnACutFrameOrOneAboveTheLimit) {
  FrameReader reader(ours_.get());
  Bytes frame;
  ASSERT_TRUE(SendFrame(theirs_.get(), Filled(11, 1)));
  EXPECT_FALSE(reader.Receive(frame, 10));

  FrameReader cut(ours_.get());
  const std::array<uint8_t, 6> header_and_two = {8, 0, 0, 0, 1, 2};
  ASSERT_EQ(send(theirs_.get(), header_and_two.data(), header_and_two.size(), 0), 6);
  theirs_.reset();
  EXPECT_FALSE(cut.Receive(frame));
}

// The reader waits for a frame first without sleeping and then asleep; either way the frame or the
// end of the socket is what it finds, including when the peer is heard from only in between.
TEST_F(FrameReaderTest, AwaitsAFrameOrTheEndHoweverLateTheyCome) {
  using std::chrono::milliseconds;
  FrameReader reader(ours_.get());
  std::thread peer([this] {
    for (const milliseconds pause : {milliseconds(0), milliseconds(1), milliseconds(30)}) {
      std::this_thread::sleep_for(pause);
      ASSERT_TRUE(SendFrame(theirs_.get(), Filled(pause.count() + 1, 2)));
    }
    std::this_thread::sleep_for(milliseconds(30));
    theirs_.reset();
  });
  Bytes frame;
  for (const size_t size : {1, 2, 31}) {
    ASSERT_TRUE(reader.Receive(frame));
    EXPECT_EQ(frame, Filled(size, 2));
  }
  EXPECT_FALSE(reader.Receive(frame));
  peer.join();
}

// A frame sent in pieces arrives as their bytes one after another: more pieces than one call takes,
// empty ones among them, and more bytes than the socket holds, so that calls send only part.
TEST_F(FrameReaderTest, SendsAFrameInPiecesAsOne) {
  std::vector<Bytes> parts;
  for (size_t i = 0; i < 600; ++i) parts.push_back(Filled(i % 5 == 0 ? 0 : i * 37 % 12000, i));
  std::vector<admintool::ByteView> pieces(parts.begin(), parts.end());
  Bytes whole;
  for (const Bytes& part : parts) whole.insert(whole.end(), part.begin(), part.end());
  ASSERT_GT(whole.size(), size_t{2} << 20);

  std::thread peer([&] {
    EXPECT_TRUE(SendFrame(theirs_.get(), pieces));
    EXPECT_TRUE(SendFrame(theirs_.get(), std::span(pieces).first(3)));
    EXPECT_TRUE(SendFrame(theirs_.get(), std::span(pieces).first(1)));  // nothing but the length
  });
  FrameReader reader(ours_.get());
  Bytes frame;
  ASSERT_TRUE(reader.Receive(frame));
  EXPECT_EQ(frame, whole);
  ASSERT_TRUE(reader.Receive(frame));
  size_t size = 0;
  for (const Bytes& part : std::span(parts).first(3)) size += part.size();
  EXPECT_EQ(frame, Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(size)));
  ASSERT_TRUE(reader.Receive(frame));
  EXPECT_TRUE(frame.empty());
  peer.join();
}

}  // namespace
}  // namespace dbwire
