#include "dbwire/frame.h"

#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace dbwire {
namespace {

// Memory is committed step by step, so that a false length costs no more than the bytes behind it.
constexpr size_t kReceiveStep = size_t{1} << 20;

bool ReceiveAll(int socket, uint8_t* bytes, size_t count) {
  while (count > 0) {
    const ssize_t got = recv(socket, bytes, count, MSG_WAITALL);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    count -= got;
  }
  return true;
}

// The length comes first, and frames can be as long as the caller allows, so filling the frame
// takes the same steps however its bytes arrive.
template <typename TakeBytes>
bool ReceiveWith(TakeBytes take, Bytes& frame, size_t limit) {
  std::array<uint8_t, sizeof(uint32_t)> header{};
  if (!take(header.data(), header.size())) return false;
  const size_t length = admintool::LoadLittle<uint32_t>(header.data());
  if (length > limit) return false;

  frame.resize(std::min(length, frame.size()));
  for (size_t done = 0; done < length;) {
    const size_t step = std::min(length - done, kReceiveStep);
    if (frame.size() < done + step) frame.resize(done + step);
    if (!take(frame.data() + done, step)) return false;
    done += step;
  }
  return true;
}

// Pieces that one call sends at most, within IOV_MAX.
constexpr size_t kPiecesPerCall = 256;

// Every byte of the pieces, which are not empty. Moves their starts on.
bool SendAll(int socket, std::span<iovec> parts) {
  while (!parts.empty()) {
    msghdr message{.msg_iov = parts.data(), .msg_iovlen = parts.size()};
    const ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return false;
    for (auto done = static_cast<size_t>(sent); done > 0;) {
      iovec& first = parts.front();
      if (done < first.iov_len) {
        first = {static_cast<uint8_t*>(first.iov_base) + done, first.iov_len - done};
        break;
      }
      done -= first.iov_len;
      parts = parts.subspan(1);
    }
  }
  return true;
}

// How long a wait spins before it sleeps.
constexpr std::chrono::microseconds kSpin{100};

// Not on a single processor, where the peer could not run while this waits.
bool CanSpin() {
  static const bool can = [] {
    cpu_set_t processors;
    return sched_getaffinity(0, sizeof processors, &processors) == 0 && CPU_COUNT(&processors) > 1;
  }();
  return can;
}

}  // namespace

bool SendFrame(int socket, admintool::ByteView frame) {
  return SendFrame(socket, std::span(&frame, 1));
}

bool SendFrame(int socket, std::span<const admintool::ByteView> pieces) {
  size_t size = 0;
  for (const admintool::ByteView piece : pieces) size += piece.size();
  auto length = static_cast<uint32_t>(size);
  std::array<iovec, kPiecesPerCall> parts;  // filled as they are used
  size_t count = 0;
  parts[count++] = {&length, sizeof length};
  for (const admintool::ByteView piece : pieces) {
    if (piece.empty()) continue;
    if (count == parts.size()) {
      if (!SendAll(socket, parts)) return false;
      count = 0;
    }
    parts[count++] = {const_cast<uint8_t*>(piece.data()), piece.size()};
  }
  return SendAll(socket, std::span(parts).first(count));
}

bool ReceiveFrame(int socket, Bytes& frame, size_t limit) {
  return ReceiveWith([&](uint8_t* bytes, size_t count) { return ReceiveAll(socket, bytes, count); },
                     frame, limit);
}

bool FrameReader::Receive(Bytes& frame, size_t limit) {
  return ReceiveWith([this](uint8_t* bytes, size_t count) { return Take(bytes, count); }, frame,
                     limit);
}

// Serves from the buffer; refills it with what the socket holds, but reads a long remainder
// straight into place.
bool FrameReader::Take(uint8_t* bytes, size_t count) {
  while (count > 0) {
    if (begin_ == end_) {
      if (count >= buffer_.size()) return ReceiveAll(socket_, bytes, count);
      const ssize_t got = ReceiveSome();
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      begin_ = 0;
      end_ = static_cast<size_t>(got);
    }
    const size_t step = std::min(count, end_ - begin_);
    std::memcpy(bytes, buffer_.data() + begin_, step);
    begin_ += step;
    bytes += step;
    count -= step;
  }
  return true;
}

ssize_t FrameReader::ReceiveSome() {
  if (sleeps_left_ > 0 || !CanSpin()) {
    if (sleeps_left_ > 0) --sleeps_left_;
    return recv(socket_, buffer_.data(), buffer_.size(), 0);
  }
  const auto deadline = std::chrono::steady_clock::now() + kSpin;
  do {
    const ssize_t got = recv(socket_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
    if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      sleeps_after_miss_ = 0;
      return got;
    }
  } while (std::chrono::steady_clock::now() < deadline);
  sleeps_after_miss_ = std::min(std::max(2 * sleeps_after_miss_, 1U), kMaxSleeps);
  sleeps_left_ = sleeps_after_miss_;
  return recv(socket_, buffer_.data(), buffer_.size(), 0);
}

}  // namespace dbwire
