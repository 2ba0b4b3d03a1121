#include "dbwire/frame_channel.h"

#include <chrono>
#include <cstring>

namespace dbwire {
namespace {

constexpr std::array<uint8_t, 1> kWakeUpFrame = {FrameChannel::kWakeUp};

size_t SizeOf(std::span<const admintool::ByteView> pieces) {
  size_t size = 0;
  for (const admintool::ByteView piece : pieces) size += piece.size();
  return size;
}

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

void FrameChannel::Share(std::unique_ptr<SharedArea> area, Side side) {
  area_ = std::move(area);
  side_ = side;
  peer_ = side == Side::kClient ? Side::kServer : Side::kClient;
  reader_.set_spinning(false);  // the channel has spun on its lane by the time it reads the socket
}

bool FrameChannel::Send(std::span<const admintool::ByteView> pieces) {
  const size_t size = SizeOf(pieces);
  if (area_ == nullptr || size > kRoomSize) return SendOnSocket(pieces);
  uint8_t* room = area_->room(side_);
  for (const admintool::ByteView piece : pieces) {
    if (piece.empty()) continue;
    std::memcpy(room, piece.data(), piece.size());
    room += piece.size();
  }
  Lane& out = area_->lane(side_);
  out.singles.store(singles_sent_, std::memory_order_relaxed);
  out.length.store(static_cast<uint32_t>(size), std::memory_order_relaxed);
  // In one order with the reader's raising its flag and then looking at `published`, so that one
  // of the two sees the other's store.
  out.published.store(++published_, std::memory_order_seq_cst);
  if (out.reader_sleeps.load(std::memory_order_seq_cst) == 0 ||
      out.reader_sleeps.exchange(0) == 0) {
    return true;
  }
  return SendFrame(socket_, kWakeUpFrame);
}

bool FrameChannel::SendOnSocket(std::span<const admintool::ByteView> pieces) {
  if (area_ != nullptr) {
    area_->lane(side_).on_socket.store(++sent_on_socket_, std::memory_order_release);
  }
  return SendFrame(socket_, pieces);
}

bool FrameChannel::Receive(Bytes& frame, size_t limit) {
  if (area_ == nullptr) return reader_.Receive(frame, limit);
  for (;;) {
    if (Await() == Ready::kRoom) {
      return TakeSingles(area_->lane(peer_).singles.load(std::memory_order_relaxed)) &&
             CopyOut(frame, limit);
    }
    if (!reader_.Receive(frame, limit)) return false;
    if (frame.size() == 1 && frame.front() == kWakeUp) {
      if (wake_ups_due_ > 0) {
        --wake_ups_due_;  // those come first
      } else if (asleep_) {
        asleep_ = false;  // the writer took the flag down
      }
      continue;
    }
    Wakeful();
    if (frame.size() == 1) {
      ++singles_taken_;
      return true;
    }
    // A wake-up that is due comes behind the rest of the turn's frames on the socket.
    ++taken_on_socket_;
    return true;
  }
}

bool FrameChannel::Pending(const Lane& in, std::memory_order order) const {
  return in.on_socket.load(order) != taken_on_socket_ || in.published.load(order) != taken_;
}

// Socket frames of the turn come before the frame in the room, which is the turn's last.
FrameChannel::Ready FrameChannel::Await() {
  Lane& in = area_->lane(peer_);
  const auto ready = [&] {
    return in.on_socket.load(std::memory_order_acquire) != taken_on_socket_ ? Ready::kSocket
                                                                            : Ready::kRoom;
  };
  if (Pending(in)) return ready();
  if (patience_.MaySpin()) {
    const auto deadline = std::chrono::steady_clock::now() + Patience::kSpin;
    do {
      for (int i = 0; i < 64; ++i) {
        if (Pending(in)) {
          patience_.Spun(true);
          return ready();
        }
        Relax();
      }
    } while (std::chrono::steady_clock::now() < deadline);
    patience_.Spun(false);
  }
  if (!asleep_) {
    in.reader_sleeps.store(1, std::memory_order_seq_cst);
    asleep_ = true;
  }
  if (!Pending(in, std::memory_order_seq_cst)) return Ready::kSocket;  // asleep until it comes
  Wakeful();
  return ready();
}

// Takes the flag down, unless the writer did, in which case its wake-up is on the way.
void FrameChannel::Wakeful() {
  if (!asleep_) return;
  asleep_ = false;
  if (area_->lane(peer_).reader_sleeps.exchange(0) == 0) ++wake_ups_due_;
}

// Before the frame in the room, which is the last of its turn: takes the wake-ups that are due and
// the one-byte frames sent before that frame, up to `singles` of them. The turn's other frames on
// the socket have been taken, so nothing else may come ahead of them.
bool FrameChannel::TakeSingles(uint64_t singles) {
  Bytes frame;
  while (wake_ups_due_ > 0 || singles_taken_ < singles) {
    if (!reader_.Receive(frame) || frame.size() != 1) return false;
    if (frame.front() != kWakeUp) {
      ++singles_taken_;
    } else if (wake_ups_due_ > 0) {
      --wake_ups_due_;
    }
  }
  return true;
}

bool FrameChannel::CopyOut(Bytes& frame, size_t limit) {
  const Lane& in = area_->lane(peer_);
  taken_ = in.published.load(std::memory_order_acquire);
  const size_t length = in.length.load(std::memory_order_relaxed);
  if (length > kRoomSize || length > limit) return false;
  // Copied over what the frame held, without clearing its memory first.
  const uint8_t* room = area_->room(peer_);
  frame.assign(room, room + length);
  return true;
}

}  // namespace dbwire
