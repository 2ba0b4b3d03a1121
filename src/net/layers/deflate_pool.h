// Deflates the blocks of one deflate stream on several threads at once.
//
// Each block is deflated by a raw deflate stream of its own, primed with the input that came just
// before it, and ends with an empty stored block, on a byte boundary. Written one after the other
// in the order given, the outputs make one stream that plain inflate decodes to the blocks in
// order, and after each output it has handed out all that came before. The bytes differ from those
// of one stream that deflates everything in line, at the same level.
//
// The user gives blocks and takes their outputs back on one thread, oldest first. The streams are
// made by Start, on the user's thread and with its allocator, and ended when the pool goes;
// deflating allocates nothing through that allocator, only output buffers from the heap.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/thread/thread.h"

struct z_stream_s;

namespace admintool {

struct DeflateSettings {
  int level = 0;
  int window_bits = 15;  // of the raw stream: 9 to 15
  int memory_level = 8;
  // zlib's allocator; null functions leave zlib's own.
  void* (*allocate)(void* opaque, unsigned items, unsigned size) = nullptr;
  void (*release)(void* opaque, void* block) = nullptr;
  void* opaque = nullptr;
};

class DeflatePool {
 public:
  // The number of threads that suits this machine, at least 2.
  static size_t Threads();

  explicit DeflatePool(const DeflateSettings& settings);
  // Waits for the blocks being deflated; the rest are dropped.
  ~DeflatePool();
  DeflatePool(const DeflatePool&) = delete;
  DeflatePool& operator=(const DeflatePool&) = delete;

  // Makes a stream and starts a thread for each of `threads`. zlib's result: Z_OK, or that of
  // the stream that could not be made (Z_MEM_ERROR also when a thread cannot be started); the
  // pool is then unusable.
  int Start(size_t threads);

  // Blocks given and not taken; `Give` needs fewer than `capacity`.
  size_t pending() const { return given_ - taken_; }
  size_t capacity() const { return slots_.size(); }

  // Takes `block` over, whose first `history` bytes (at most a window) came before it and are
  // not deflated again; `block` comes back empty, with room of its own.
  void Give(std::vector<uint8_t>& block, size_t history);

  // The output of the oldest block given, swapped into `output`, waiting for it when `wait`;
  // false, and nothing taken, when no block is pending or, not waiting, the oldest is not done.
  // `result` is Z_OK, deflate's failure, or Z_MEM_ERROR when the output found no room.
  bool TakeOldest(bool wait, std::vector<uint8_t>& output, int& result);

 private:
  struct Slot {
    std::vector<uint8_t> input;
    size_t history = 0;
    std::vector<uint8_t> output;
    int result = 0;
    bool done = false;
  };

  void Run(z_stream_s& stream);
  static int Deflate(z_stream_s& stream, Slot& slot);

  const DeflateSettings settings_;
  std::vector<std::unique_ptr<z_stream_s>> streams_;  // made, to be ended
  std::vector<Slot> slots_;                           // block n is in slot n % size
  std::mutex mutex_;
  std::condition_variable given_signal_, done_signal_;
  // Counts of blocks since the start; blocks are claimed by the threads in the order given.
  size_t given_ = 0, claimed_ = 0, taken_ = 0;
  bool stop_ = false;
  std::vector<std::unique_ptr<Thread>> threads_;  // last: they end before the rest goes
};

}  // namespace admintool
