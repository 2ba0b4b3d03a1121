/*
 * Carries frames over a Unix socket, with one buffer for each direction. Send only queues until 64
 * KiB have gathered; Receive flushes that queue first, because the server may be waiting for what
 * is in it. A failed transfer ends in Close, which drops both buffers, so no later call can go on
 * from the middle of a frame.
 */
#include "extenvrt/channel.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/bytes.h"

namespace extenvrt {
namespace {

using admintool::ByteReader;
using admintool::ByteView;
using admintool::ByteWriter;

// Tells NULL from the empty text, whose length is 0. No real field can be this long, as a whole
// frame stops at kLargestFrame.
constexpr uint32_t kNullLength = 0xFFFFFFFF;
constexpr size_t kLargestFrame = 0x7FFFFFFF;
constexpr size_t kBlockSize = 64 * 1024;

std::optional<Frame> DecodeFrame(ByteView body) {
  ByteReader reader(body);
  Frame frame{static_cast<Kind>(reader.Read<uint8_t>()), {}};
  while (!reader.at_end()) {
    const auto length = reader.Read<uint32_t>();
    frame.fields.push_back(length == kNullLength ? Field() : Field(reader.ReadText(length)));
  }
  if (!reader.ok()) return std::nullopt;
  return frame;
}

}  // namespace

bool Channel::Connect(std::string_view socket_path) {
  sockaddr_un address{.sun_family = AF_UNIX};
  // The path must leave room for its terminating zero, which the initialized address already
  // holds. A channel that is open refuses a second connection and keeps the first.
  if (socket_ >= 0 || socket_path.size() >= sizeof address.sun_path) return false;
  socket_path.copy(address.sun_path, socket_path.size());
  socket_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 || Close();
}

bool Channel::Send(Kind kind, std::span<const FieldView> fields) {
  // The length counts the kind byte and the fields but not itself: "0" and NULL make 1 + (4 + 1) +
  // 4 = 10, so 14 bytes are queued.
  size_t length = sizeof kind;
  for (const FieldView& field : fields) length += sizeof(uint32_t) + field.value_or("").size();
  if (socket_ < 0 || length > kLargestFrame) return Close();

  // Reserved first, so that running out of memory cannot leave half a frame in the queue.
  outgoing_.reserve(std::max(2 * kBlockSize, outgoing_.size() + sizeof(uint32_t) + length));
  ByteWriter writer(outgoing_);
  writer.Write(static_cast<uint32_t>(length));
  writer.Write(static_cast<uint8_t>(kind));
  for (const FieldView& field : fields) {
    writer.Write(field ? static_cast<uint32_t>(field->size()) : kNullLength);
    writer.WriteText(field.value_or(""));
  }
  return outgoing_.size() < kBlockSize || Flush();
}

bool Channel::Flush() {
  for (ByteView rest = outgoing_; !rest.empty();) {
    // One send may take just a part, and the loop goes on behind it. MSG_NOSIGNAL turns a vanished
    // server into an error instead of a SIGPIPE, which would by default end the process.
    const ssize_t sent = TEMP_FAILURE_RETRY(send(socket_, rest.data(), rest.size(), MSG_NOSIGNAL));
    if (sent < 0) return Close();
    rest = rest.subspan(sent);
  }
  outgoing_.clear();
  // With an empty queue the loop never runs, so this is what reports a closed channel.
  return socket_ >= 0;
}

std::optional<Frame> Channel::Receive() {
  if (!Flush() || !Fill(sizeof(uint32_t))) return std::nullopt;
  const size_t length = admintool::LoadLittle<uint32_t>(incoming_.data());
  const size_t end = sizeof(uint32_t) + length;

  std::optional<Frame> frame;
  if (length <= kLargestFrame && Fill(end)) {
    frame = DecodeFrame(ByteView(incoming_).subspan(sizeof(uint32_t), length));
    // Bytes behind this frame belong to the next one and stay for the next Receive.
    incoming_.erase(incoming_.begin(), incoming_.begin() + static_cast<ptrdiff_t>(end));
  }
  if (!frame) Close();
  return frame;
}

// The buffer grows with what really arrives, not with what a length claims.
bool Channel::Fill(size_t count) {
  while (incoming_.size() < count) {
    uint8_t block[kBlockSize];
    const ssize_t received = TEMP_FAILURE_RETRY(recv(socket_, block, sizeof block, 0));
    // Zero means that the server has closed its end, which is a failure here because `count` bytes
    // are still awaited.
    if (received <= 0) return Close();
    incoming_.insert(incoming_.end(), block, block + received);
  }
  return true;
}

// Always false, for the convenience of the failing caller.
bool Channel::Close() {
  if (socket_ >= 0) close(std::exchange(socket_, -1));
  outgoing_.clear();
  incoming_.clear();
  return false;
}

}  // namespace extenvrt
