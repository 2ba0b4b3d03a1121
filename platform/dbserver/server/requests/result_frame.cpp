#include "dbserver/server/requests/result_frame.h"

#include <algorithm>

namespace dbserver {
namespace {

// Without the message's own bytes.
constexpr size_t kHeaderSize =
    sizeof(dbwire::Answer) + sizeof(Code) + sizeof(int64_t) + sizeof(uint32_t);
// A buffer that one large answer has grown beyond this is given back.
constexpr size_t kKeptCapacity = size_t{4} << 20;

}  // namespace

void ResultFrame::Clear() {
  if (frame_.capacity() > kKeptCapacity) frame_ = dbwire::Bytes();
  frame_.assign(kHeaderSize, 0);
  pieces_.assign(1, {});
  if (room_size_ > kKeptCapacity) {
    room_.reset();
    room_size_ = 0;
  }
  code = Code::kOk;
  row_count = 0;
  message.clear();
}

admintool::MutableByteView ResultFrame::Room(size_t size) {
  if (size > room_size_) {
    room_.reset();  // before the larger one is taken
    room_ = std::make_unique_for_overwrite<uint8_t[]>(size);
    room_size_ = size;
  }
  return {room_.get(), size};
}

bool ResultFrame::Send(dbwire::FrameChannel& channel) {
  size_t size = frame_.size() + message.size();
  for (const admintool::ByteView piece : pieces_) size += piece.size();
  if (size > dbwire::kMaxFrame) {
    return SendError(channel, Code::kBadHostVariable, "The values are too long for one answer.");
  }
  dbwire::Bytes header;
  header.reserve(kHeaderSize + message.size());  // one allocation for the answer to each request
  dbwire::ByteWriter out(header);
  out.Write(static_cast<uint8_t>(dbwire::Answer::kResult));
  out.Write(static_cast<int32_t>(code));
  out.Write(row_count);
  dbwire::WriteText(out, message);
  frame_.insert(frame_.begin(), message.size(), 0);
  std::ranges::copy(header, frame_.begin());
  pieces_.front() = frame_;
  return channel.Send(pieces_);
}

bool ResultFrame::SendError(dbwire::FrameChannel& channel, Code error, std::string_view text) {
  Clear();
  code = error;
  message = text.substr(0, UINT16_MAX);
  return Send(channel);
}

bool ResultFrame::SendError(int socket, Code error, std::string_view text) {
  dbwire::FrameChannel channel(socket);
  return SendError(channel, error, text);
}

}  // namespace dbserver
