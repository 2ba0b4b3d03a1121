#define ZLIB_CONST
#include "net/layers/deflate_worker.h"

#include <zlib.h>

#include <new>

namespace admintool {
namespace {

constexpr size_t kStackSize = 128 * 1024;

}  // namespace

DeflateWorker::DeflateWorker(z_stream_s& stream, MutableByteView output)
    : stream_(stream), output_(output) {}

DeflateWorker::~DeflateWorker() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  given_.notify_one();
  thread_.Join();
}

bool DeflateWorker::Start() {
  return thread_.Start("deflate", kStackSize, [this] { Run(); });
}

void DeflateWorker::Give(std::vector<uint8_t>& input) {
  {
    const std::lock_guard lock(mutex_);
    block_.swap(input);
    busy_ = true;
  }
  input.clear();
  given_.notify_one();
}

int DeflateWorker::Take(std::vector<uint8_t>& pieces) {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return !busy_; });
  pieces.swap(pieces_);
  return result_;
}

// A block that is given before the end is deflated before the thread ends.
void DeflateWorker::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    given_.wait(lock, [this] { return busy_ || stop_; });
    if (!busy_) return;
    lock.unlock();
    const int result = Deflate();
    lock.lock();
    result_ = result;
    busy_ = false;
    done_.notify_one();
  }
}

int DeflateWorker::Deflate() {
  pieces_.clear();
  stream_.next_in = block_.data();
  stream_.avail_in = static_cast<uInt>(block_.size());
  while (stream_.avail_in > 0) {
    if (const int result = deflate(&stream_, Z_NO_FLUSH); result != Z_OK) return result;
    if (stream_.avail_out != 0) continue;
    try {
      pieces_.insert(pieces_.end(), output_.begin(), output_.end());
    } catch (const std::bad_alloc&) {
      return Z_MEM_ERROR;
    }
    stream_.next_out = output_.data();
    stream_.avail_out = static_cast<uInt>(output_.size());
  }
  return Z_OK;
}

}  // namespace admintool
