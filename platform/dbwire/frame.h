// Frames on a stream socket: a 32-bit length, then that many bytes.
#pragma once

#include <cstddef>

#include "dbwire/protocol.h"

namespace dbwire {

inline constexpr size_t kMaxFrame = size_t{1} << 30;
inline constexpr size_t kMaxHelloFrame = size_t{1} << 16;

// False if the peer has gone; never raises SIGPIPE. The frame is at most kMaxFrame bytes.
[[nodiscard]] bool SendFrame(int socket, admintool::ByteView frame);

// False if the peer has gone, or announces more than `limit` bytes. Nothing behind the frame is
// read, so the socket is readable afterwards only if more was sent.
[[nodiscard]] bool ReceiveFrame(int socket, Bytes& frame, size_t limit = kMaxFrame);

}  // namespace dbwire
