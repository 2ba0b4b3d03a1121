/*
 * Sends and receives frames over a socket, each a 32-bit length followed by that many bytes.
 * Sending gathers the length and the pieces into as few calls as it can and carries on after
 * partial writes. Receiving runs through one template that either reads the socket directly or
 * draws on FrameReader's buffer, which may already hold the start of later frames. The reader can
 * poll for a short while before it blocks, and Patience cuts down the polling when it does not
 * pay. A false result can leave the stream in the middle of a frame, so the next read would not
 * begin at a length.
 */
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

// MSG_WAITALL may still return early, for instance after a signal, hence the loop. A result of 0
// means that the peer has closed, which is a failure while bytes are outstanding.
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

  // Shrinks but does not grow, so a reused frame keeps the bytes it has and they are overwritten
  // without being cleared first.
  frame.resize(std::min(length, frame.size()));
  for (size_t done = 0; done < length;) {
    // A length of 2.5 MiB arrives in steps of 1, 1 and 0.5 MiB, and the frame grows for a step
    // only after the one before has come in.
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
    // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE, which ends the process by default;
    // this way the call fails instead.
    const ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return false;
    // Drops the pieces that went out whole and trims the one that was cut. With pieces of 4 and 10
    // bytes and 9 sent, the first goes and the second keeps its last 5 bytes.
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

}  // namespace

bool CanSpin() {
  // Found out once and kept, so a later change of affinity is not noticed. On a single processor,
  // spinning would only hold up the peer that is to send.
  static const bool can = [] {
    cpu_set_t processors;
    return sched_getaffinity(0, sizeof processors, &processors) == 0 && CPU_COUNT(&processors) > 1;
  }();
  return can;
}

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
    // An empty piece left at the end would keep SendAll looping, since sendmsg would report 0
    // bytes each time.
    if (piece.empty()) continue;
    // The length takes the first slot: of 300 pieces that are not empty, 255 go with it in the
    // first call and 45 in the second.
    if (count == parts.size()) {
      if (!SendAll(socket, parts)) return false;
      count = 0;
    }
    // iovec has no const form; sendmsg only reads the bytes.
    parts[count++] = {const_cast<uint8_t*>(piece.data()), piece.size()};
  }
  return SendAll(socket, std::span(parts).first(count));
}

// The kernel gives the receiver its own copy of the descriptor, and the caller's stays open here.
bool SendFrame(int socket, admintool::ByteView frame, int descriptor) {
  auto length = static_cast<uint32_t>(frame.size());
  std::array<iovec, 2> parts = {iovec{&length, sizeof length},
                                iovec{const_cast<uint8_t*>(frame.data()), frame.size()}};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
  msghdr message{.msg_iov = parts.data(),
                 .msg_iovlen = frame.empty() ? 1U : 2U,
                 .msg_control = control.data(),
                 .msg_controllen = control.size()};
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &descriptor, sizeof descriptor);
  ssize_t sent = 0;
  do {
    // A call that fails with EINTR has sent nothing, so repeating it does not pass the descriptor
    // twice.
    sent = sendmsg(socket, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return false;
  // The descriptor went with the first byte; the rest, if any, follows as usual.
  size_t done = static_cast<size_t>(sent);
  std::span<iovec> rest(parts.data(), message.msg_iovlen);
  while (!rest.empty() && done >= rest.front().iov_len) {
    done -= rest.front().iov_len;
    rest = rest.subspan(1);
  }
  if (rest.empty()) return true;
  // For a frame of 100 bytes with 50 sent, the length accounts for 4 of them, and the frame goes
  // on from byte 46. SendAll attaches no control data, so the descriptor is not sent again.
  rest.front() = {static_cast<uint8_t*>(rest.front().iov_base) + done, rest.front().iov_len - done};
  return SendAll(socket, rest);
}

// Reads no further than the frame's end. On a socket that a FrameReader also serves, it would miss
// the bytes already in that reader's buffer.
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
      // At this size the buffer would save no call and cost a copy. The buffer is empty here, so
      // no bytes are skipped.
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

// Each refusal uses up one of the sleeps that the last miss imposed.
bool Patience::MaySpin() {
  if (sleeps_left_ > 0) {
    --sleeps_left_;
    return false;
  }
  return CanSpin();
}

// Misses in a row impose 1, 2, 4 and so on sleeps, up to kMaxSleeps, and a hit starts the count
// anew. A hit need not clear `sleeps_left_`, which was 0 for the spin to be allowed.
void Patience::Spun(bool hit) {
  if (hit) {
    sleeps_after_miss_ = 0;
    return;
  }
  sleeps_after_miss_ = std::min(std::max(2 * sleeps_after_miss_, 1U), kMaxSleeps);
  sleeps_left_ = sleeps_after_miss_;
}

ssize_t FrameReader::ReceiveSome() {
  if (!spinning_ || !patience_.MaySpin()) return ReceiveNow(0);
  const auto deadline = std::chrono::steady_clock::now() + Patience::kSpin;
  do {
    const ssize_t got = ReceiveNow(MSG_DONTWAIT);
    // Whatever is not "no data yet" ends the spin, including a closed peer and an error. Spun
    // makes no call that could change errno, which Take still examines.
    if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      patience_.Spun(true);
      return got;
    }
  } while (std::chrono::steady_clock::now() < deadline);
  patience_.Spun(false);
  return ReceiveNow(0);
}

// Keeps a descriptor that comes along; a peer that sends more than one loses the others.
ssize_t FrameReader::ReceiveNow(int flags) {
  iovec part{buffer_.data(), buffer_.size()};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control;
  msghdr message{.msg_iov = &part,
                 .msg_iovlen = 1,
                 .msg_control = control.data(),
                 .msg_controllen = control.size()};
  // MSG_CMSG_CLOEXEC marks a received descriptor at once, so a program started by another thread
  // cannot inherit it.
  const ssize_t got = recvmsg(socket_, &message, flags | MSG_CMSG_CLOEXEC);
  for (cmsghdr* header = got > 0 ? CMSG_FIRSTHDR(&message) : nullptr; header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    // The count comes from the header because padding can make room for a second descriptor: on
    // 64-bit Linux, CMSG_SPACE for one int is 24 bytes, 16 of them the header.
    const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int descriptor = -1;
      std::memcpy(&descriptor, CMSG_DATA(header) + i * sizeof(int), sizeof descriptor);
      descriptor_.reset(descriptor);
    }
  }
  return got;
}

}  // namespace dbwire
