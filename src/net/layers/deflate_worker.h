// Deflates one block of input at a time on a thread of its own, while its user gathers the next.
//
// The user owns the zlib stream and its output buffer, and must not touch either between Give and
// the Take that follows. The worker fills the output buffer as the user would and keeps a copy of
// it each time it is full, so that the user writes out the same pieces, in the same order, as when
// it deflates in line; what is left in the buffer after a block stays there.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/bytes.h"
#include "base/thread/thread.h"

struct z_stream_s;

namespace admintool {

class DeflateWorker {
 public:
  DeflateWorker(z_stream_s& stream, MutableByteView output);
  // Waits for a block that was given and not taken.
  ~DeflateWorker();
  DeflateWorker(const DeflateWorker&) = delete;
  DeflateWorker& operator=(const DeflateWorker&) = delete;

  // False when no thread can be started.
  bool Start();

  // Takes the bytes of `input` over; `input` comes back empty, with room of its own.
  void Give(std::vector<uint8_t>& input);

  // Waits for the block given last, and swaps its full output buffers, one after the other, into
  // `pieces`. The result is deflate's (Z_OK when the whole block was taken), or Z_MEM_ERROR when
  // the pieces found no room.
  int Take(std::vector<uint8_t>& pieces);

 private:
  void Run();
  int Deflate();

  z_stream_s& stream_;
  MutableByteView output_;
  std::mutex mutex_;
  std::condition_variable given_, done_;
  bool busy_ = false;  // a block was given and is not deflated yet
  bool stop_ = false;
  std::vector<uint8_t> block_;
  std::vector<uint8_t> pieces_;
  int result_ = 0;
  Thread thread_;  // last: it ends before the rest goes
};

}  // namespace admintool
