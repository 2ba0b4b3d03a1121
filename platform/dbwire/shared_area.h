// Memory that a client and its server on the same machine both map, through which they take turns
// with small frames instead of through their socket. The client makes it and sends it along the
// socket; the server maps it only if it can be neither shrunk nor grown, so that what it maps stays
// there. Each side writes in one lane and reads in the other. Neither trusts what the other writes:
// a frame is copied out of the room before it is looked at, and its length checked first.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/files/unique_fd.h"

namespace dbwire {

// What one side writes for the other.
struct alignas(64) Lane {
  std::atomic<uint64_t> published{0};  // frames put into the room so far
  std::atomic<uint64_t> on_socket{0};  // frames sent on the socket instead, counted before sending
  std::atomic<uint64_t> singles{0};    // one-byte frames sent on the socket before that frame
  std::atomic<uint32_t> length{0};     // of the frame last put into the room
  alignas(64) std::atomic<uint32_t> reader_sleeps{0};  // set by the reader before it sleeps
};
static_assert(std::atomic<uint64_t>::is_always_lock_free &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the lanes are shared between processes");

// Frames of up to this size go through the room of their lane.
inline constexpr size_t kRoomSize = size_t{256} << 10;

enum class Side : uint8_t { kClient, kServer };

class SharedArea {
 public:
  // Makes new memory; nothing if the system cannot. The descriptor is for the peer.
  static std::unique_ptr<SharedArea> Create(admintool::UniqueFd& descriptor);
  // Maps the peer's memory; nothing unless it has the size and seals that Create gives it.
  static std::unique_ptr<SharedArea> Map(int descriptor);
  ~SharedArea();
  SharedArea(const SharedArea&) = delete;
  SharedArea& operator=(const SharedArea&) = delete;

  // The lane that `side` writes, and its room.
  Lane& lane(Side side) const;
  uint8_t* room(Side side) const;

 private:
  explicit SharedArea(void* memory) : memory_(memory) {}

  void* memory_;
};

}  // namespace dbwire
