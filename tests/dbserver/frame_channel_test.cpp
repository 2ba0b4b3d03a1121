#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <thread>

#include "base/files/unique_fd.h"
#include "dbwire/frame_channel.h"

namespace dbwire {
namespace {

using admintool::ByteView;
using admintool::UniqueFd;

Bytes Filled(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

bool Readable(int socket) {
  pollfd watched{.fd = socket, .events = POLLIN};
  return poll(&watched, 1, 0) > 0;
}

// A client's and a server's channel over one socket pair, sharing memory that went from the one to
// the other along the socket.
class FrameChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::array<int, 2> ends{};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
    client_end_ = UniqueFd(ends[0]);
    server_end_ = UniqueFd(ends[1]);
    client_.emplace(client_end_.get());
    server_.emplace(server_end_.get());

    UniqueFd descriptor;
    auto ours = SharedArea::Create(descriptor);
    ASSERT_NE(ours, nullptr);
    EXPECT_NE(fcntl(descriptor.get(), F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_TRUE(SendFrame(client_end_.get(), Filled(1, 28), descriptor.get()));
    Bytes offer;
    ASSERT_TRUE(server_->socket_reader().Receive(offer));
    EXPECT_EQ(offer, Filled(1, 28));
    const UniqueFd received = server_->socket_reader().TakeDescriptor();
    ASSERT_TRUE(received);
    EXPECT_NE(fcntl(received.get(), F_GETFD) & FD_CLOEXEC, 0);
    auto theirs = SharedArea::Map(received.get());
    ASSERT_NE(theirs, nullptr);
    // The client writes its own lane through a mapping of its own, as a hostile one would.
    client_lane_ = &ours->lane(Side::kClient);
    client_room_ = ours->room(Side::kClient);
    client_->Share(std::move(ours), Side::kClient);
    server_->Share(std::move(theirs), Side::kServer);
  }

  UniqueFd client_end_, server_end_;
  std::optional<FrameChannel> client_, server_;
  Lane* client_lane_ = nullptr;
  uint8_t* client_room_ = nullptr;
};

// A turn's frames come out in the order they were sent, whichever way each went: one that fits the
// room exactly goes through it, a longer one and the messages before it on the socket.
TEST_F(FrameChannelTest, TheFramesOfATurnKeepTheirOrderOnBothPaths) {
  const std::array sizes = {size_t{0}, size_t{1} << 10, kRoomSize, kRoomSize + 1, size_t{3} << 20};
  for (uint8_t turn = 0; turn < sizes.size(); ++turn) {
    const Bytes request = Filled(sizes[turn], turn);
    std::thread server([&] {
      Bytes frame;
      ASSERT_TRUE(server_->Receive(frame));
      ASSERT_EQ(frame, request);
      const Bytes message = Filled(9, 100 + turn);
      const ByteView piece = message;
      ASSERT_TRUE(server_->SendOnSocket(std::span(&piece, 1)));
      const std::array pieces = {ByteView(frame).first(frame.size() / 2),
                                 ByteView(frame).subspan(frame.size() / 2)};
      ASSERT_TRUE(server_->Send(pieces));
    });
    ASSERT_TRUE(client_->Send(request));
    Bytes frame = Filled(40, 9);
    ASSERT_TRUE(client_->Receive(frame));
    EXPECT_EQ(frame, Filled(9, 100 + turn)) << turn;
    ASSERT_TRUE(client_->Receive(frame));
    EXPECT_EQ(frame, request) << turn;
    server.join();
  }
  EXPECT_FALSE(Readable(client_end_.get()) || Readable(server_end_.get()));
}

// Lengths past the room or the limit end the connection as they do on the socket.
TEST_F(FrameChannelTest, ALengthPastTheRoomOrTheLimitFails) {
  struct Case {
    uint32_t length;
    size_t limit;
    bool ok;
  };
  for (const Case& c : {Case{5, kMaxFrame, true}, Case{kRoomSize, kMaxFrame, true},
                        Case{kRoomSize + 1, kMaxFrame, false}, Case{UINT32_MAX, kMaxFrame, false},
                        Case{100, 99, false}, Case{100, 100, true}}) {
    std::memset(client_room_, 0xab, 8);
    client_lane_->length.store(c.length);
    client_lane_->published.fetch_add(1, std::memory_order_release);
    Bytes frame;
    EXPECT_EQ(server_->Receive(frame, c.limit), c.ok) << c.length;
    if (c.ok) {
      ASSERT_EQ(frame.size(), c.length);
      EXPECT_EQ(frame[0], 0xab);
    }
  }
}

// Cancels sent before a frame in the room are taken with it, and one sent after it stays for the
// server to see while it serves the frame. A frame that claims one-byte frames before it and has
// other frames in their place fails rather than being taken out of order.
TEST_F(FrameChannelTest, OneByteFramesBeforeTheRoomsAreTakenFirstAndLaterOnesStay) {
  constexpr std::array<uint8_t, 1> kCancel = {0};
  ASSERT_TRUE(SendFrame(client_end_.get(), kCancel));  // as CancelPoint does, another thread
  client_->CountSingle();
  ASSERT_TRUE(client_->Send(Filled(30, 1)));
  ASSERT_TRUE(SendFrame(client_end_.get(), kCancel));  // one that is meant for this frame
  Bytes frame;
  ASSERT_TRUE(server_->Receive(frame));
  EXPECT_EQ(frame, Filled(30, 1));
  EXPECT_TRUE(server_->socket_reader().HasBuffered() || Readable(server_end_.get()));
  ASSERT_TRUE(server_->Receive(frame));  // taken next, as on the socket
  EXPECT_EQ(frame, Bytes(kCancel.begin(), kCancel.end()));

  ASSERT_TRUE(SendFrame(client_end_.get(), Filled(6, 1)));
  ASSERT_TRUE(client_->Send(Filled(30, 2)));
  client_lane_->singles.store(5);
  EXPECT_FALSE(server_->Receive(frame));
}

// Both sides miss each other now and then, so that each sleeps and is woken, and every wake-up
// sent is taken: nothing is left on either socket.
TEST_F(FrameChannelTest, SleepersAreWokenAndNoWakeUpIsLeftBehind) {
  constexpr int kTurns = 3000;
  const auto nap = [](std::mt19937& random) {
    if (random() % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 600));
  };
  std::thread server([&] {
    std::mt19937 random(2);
    Bytes frame;
    for (int turn = 0; turn < kTurns; ++turn) {
      ASSERT_TRUE(server_->Receive(frame));
      ASSERT_EQ(frame, Filled(16, static_cast<uint8_t>(turn)));
      nap(random);
      ASSERT_TRUE(server_->Send(Filled(24, static_cast<uint8_t>(turn + 1))));
    }
  });
  std::mt19937 random(1);
  Bytes frame;
  for (int turn = 0; turn < kTurns; ++turn) {
    nap(random);
    ASSERT_TRUE(client_->Send(Filled(16, static_cast<uint8_t>(turn))));
    ASSERT_TRUE(client_->Receive(frame));
    ASSERT_EQ(frame, Filled(24, static_cast<uint8_t>(turn + 1)));
  }
  server.join();
  EXPECT_FALSE(Readable(client_end_.get()) || client_->socket_reader().HasBuffered());
  EXPECT_FALSE(Readable(server_end_.get()) || server_->socket_reader().HasBuffered());
}

// A reader woken by the first of a turn's messages finds the wake-up for the turn's last frame
// behind the rest of them.
TEST_F(FrameChannelTest, AReaderWokenByAMessageTakesTheRestOfTheTurnFirst) {
  for (uint8_t turn = 0; turn < 10; ++turn) {
    std::thread server([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the client is asleep by now
      for (const Bytes& message : {Filled(20, turn), Filled(30, turn)}) {
        const ByteView piece = message;
        ASSERT_TRUE(server_->SendOnSocket(std::span(&piece, 1)));
      }
      ASSERT_TRUE(server_->Send(Filled(40, turn)));
    });
    Bytes frame;
    bool received = true;
    for (const size_t size : {20, 30, 40}) {
      received = received && client_->Receive(frame);
      EXPECT_TRUE(received) << size;
      if (received) {
        EXPECT_EQ(frame, Filled(size, turn));
      }
    }
    server.join();
    if (!received) break;
  }
  EXPECT_FALSE(Readable(client_end_.get()) || client_->socket_reader().HasBuffered());
}

TEST_F(FrameChannelTest, AReaderAsleepSeesThePeerGo) {
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    server_end_.reset();
  });
  Bytes frame;
  EXPECT_FALSE(client_->Receive(frame));
  closer.join();
}

TEST(SharedAreaTest, OnlyMemoryThatCanNeitherShrinkNorGrowIsMapped) {
  UniqueFd made;
  ASSERT_NE(SharedArea::Create(made), nullptr);
  EXPECT_NE(SharedArea::Map(made.get()), nullptr);

  struct stat status {};
  ASSERT_EQ(fstat(made.get(), &status), 0);
  for (const unsigned seals :
       {0U, unsigned{F_SEAL_GROW | F_SEAL_SEAL}, unsigned{F_SEAL_SHRINK | F_SEAL_GROW}}) {
    const UniqueFd other(memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    ASSERT_EQ(ftruncate(other.get(), status.st_size), 0);
    if (seals != 0) {
      ASSERT_EQ(fcntl(other.get(), F_ADD_SEALS, seals), 0);
    }
    EXPECT_EQ(SharedArea::Map(other.get()), nullptr) << seals;
  }
  const UniqueFd small(memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  ASSERT_EQ(ftruncate(small.get(), 4096), 0);
  ASSERT_EQ(fcntl(small.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL), 0);
  EXPECT_EQ(SharedArea::Map(small.get()), nullptr);
  std::array<int, 2> pipe_ends{};
  ASSERT_EQ(pipe2(pipe_ends.data(), O_CLOEXEC), 0);
  const UniqueFd read_end(pipe_ends[0]), write_end(pipe_ends[1]);
  EXPECT_EQ(SharedArea::Map(read_end.get()), nullptr);
}

}  // namespace
}  // namespace dbwire
