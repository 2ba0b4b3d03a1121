// Frames on a stream socket: a 32-bit length, then that many bytes.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <span>

#include "base/files/unique_fd.h"
#include "dbwire/protocol.h"

namespace dbwire {

inline constexpr size_t kMaxFrame = size_t{1} << 30;
inline constexpr size_t kMaxHelloFrame = size_t{1} << 16;

// False if the peer has gone; never raises SIGPIPE. The frame is at most kMaxFrame bytes.
[[nodiscard]] bool SendFrame(int socket, admintool::ByteView frame);
// The same for a frame whose bytes are these pieces, one after another, which are not copied.
[[nodiscard]] bool SendFrame(int socket, std::span<const admintool::ByteView> pieces);

// The same, with a descriptor that the peer receives along with the frame.
[[nodiscard]] bool SendFrame(int socket, admintool::ByteView frame, int descriptor);

// False if the peer has gone, or announces more than `limit` bytes. Nothing behind the frame is
// read, so the socket is readable afterwards only if more was sent.
[[nodiscard]] bool ReceiveFrame(int socket, Bytes& frame, size_t limit = kMaxFrame);

// Whether this process may run on more than one processor, so that a wait can spin while the peer
// runs.
bool CanSpin();

// How a reader waits for its peer, who will answer either within a short while or much later.
class Patience {
 public:
  // Whether the next wait may spin, for as long as kSpin. Never on a single processor, where the
  // peer could not run while this one waits.
  bool MaySpin();
  // What the spin came to: whether the peer answered within it.
  void Spun(bool hit);

  static constexpr std::chrono::microseconds kSpin{100};

 private:
  static constexpr uint32_t kMaxSleeps = 64;

  uint32_t sleeps_after_miss_ = 0;  // grows with each miss in a row, up to kMaxSleeps
  uint32_t sleeps_left_ = 0;        // before the next wait that spins
};

// Receives the frames of one socket with one read for each small frame, rather than one for its
// length and one for its bytes. What arrived behind a frame waits in the reader, so whoever asks
// whether the peer has sent more asks the reader first. The socket stays the caller's.
//
// A peer that answers within a short while is awaited without sleeping, which spares both sides
// the cost of a wake-up: a client and its server take turns, each with a short piece of work. A
// peer that keeps missing that while, as on a machine with more work than processors, where a
// sleeper is woken sooner than a spinner gets its turn, is awaited asleep, and tried again only
// now and then.
class FrameReader {
 public:
  explicit FrameReader(int socket) : socket_(socket) {}

  // As ReceiveFrame.
  [[nodiscard]] bool Receive(Bytes& frame, size_t limit = kMaxFrame);
  bool HasBuffered() const { return begin_ != end_; }

  // A reader whose caller has waited already sleeps at once.
  void set_spinning(bool spinning) { spinning_ = spinning; }
  // The last descriptor that came along with a frame, if any; the others have been closed.
  admintool::UniqueFd TakeDescriptor() { return std::move(descriptor_); }

 private:
  bool Take(uint8_t* bytes, size_t count);
  ssize_t ReceiveSome();
  ssize_t ReceiveNow(int flags);

  int socket_;
  std::array<uint8_t, 4096> buffer_;
  size_t begin_ = 0, end_ = 0;  // what `buffer_` holds that has not been taken
  Patience patience_;
  bool spinning_ = true;
  admintool::UniqueFd descriptor_;
};

}  // namespace dbwire
