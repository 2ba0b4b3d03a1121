// The frames of one connection, on its socket alone or, once the two sides share a SharedArea,
// small ones through the area and the rest on the socket.
//
// Each side takes its turn with one frame at a time in the area: a client's request, then the
// server's answer. Whatever else a side sends during its turn (the server's messages, a frame too
// large for the room) goes on the socket, and is counted in the lane before it is sent, so that
// the reader takes the frames of a turn in the order they were sent. A one-byte frame on the socket
// (a cancel) may come from another thread at any time; the writer tells the reader, along with each
// frame in the room, how many it has sent before it, so that the reader takes those first and
// leaves on the socket only those sent later.
//
// A reader spins on its lane for a while, as a FrameReader does on its socket, then says that it
// sleeps and sleeps on the socket; a writer that finds it asleep sends it a one-byte wake-up there.
// Each wake-up is taken by the reader before it returns the frame that it was sent for. The peer's
// end of the socket closing is seen whatever the reader waits for.
#pragma once

#include <atomic>
#include <memory>
#include <span>

#include "dbwire/frame.h"
#include "dbwire/shared_area.h"

namespace dbwire {

class FrameChannel {
 public:
  explicit FrameChannel(int socket) : socket_(socket), reader_(socket) {}

  // From now on through `area`, as `side`; the socket's frames so far have been received.
  void Share(std::unique_ptr<SharedArea> area, Side side);
  bool shared() const { return area_ != nullptr; }

  // False if the peer has gone. The frame is at most kMaxFrame bytes.
  [[nodiscard]] bool Send(std::span<const admintool::ByteView> pieces);
  [[nodiscard]] bool Send(admintool::ByteView frame) { return Send(std::span(&frame, 1)); }
  // Always on the socket, in its place among the frames of the turn. Longer than one byte.
  [[nodiscard]] bool SendOnSocket(std::span<const admintool::ByteView> pieces);
  // That another thread sent a one-byte frame on the socket, which is over by the next Send.
  void CountSingle() { ++singles_sent_; }

  // The next frame, as FrameReader::Receive; a frame in the area longer than `limit` or than the
  // room fails the same.
  [[nodiscard]] bool Receive(Bytes& frame, size_t limit = kMaxFrame);

  int socket() const { return socket_; }
  // The socket's own reader: whether the peer sent more there, a descriptor that came along.
  FrameReader& socket_reader() { return reader_; }
  const FrameReader& socket_reader() const { return reader_; }

  static constexpr uint8_t kWakeUp = 0xff;

 private:
  enum class Ready : uint8_t { kRoom, kSocket };

  Ready Await();
  bool Pending(const Lane& in, std::memory_order order = std::memory_order_acquire) const;
  void Wakeful();
  bool TakeSingles(uint64_t singles);
  bool CopyOut(Bytes& frame, size_t limit);

  int socket_;
  FrameReader reader_;
  std::unique_ptr<SharedArea> area_;
  Side side_ = Side::kClient;
  Side peer_ = Side::kServer;
  uint64_t published_ = 0, sent_on_socket_ = 0, singles_sent_ = 0;  // in our lane
  uint64_t taken_ = 0, taken_on_socket_ = 0, singles_taken_ = 0;    // of the peer's
  bool asleep_ = false;        // our flag is up, and nobody has taken it down
  uint32_t wake_ups_due_ = 0;  // that the peer sends, for flags it took down after we woke
  Patience patience_;
};

}  // namespace dbwire
