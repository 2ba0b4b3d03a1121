#define ZLIB_CONST
#include "net/layers/deflate_pool.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <thread>

namespace admintool {
namespace {

constexpr size_t kStackSize = 128 * 1024;
// Deflate at the default level takes some eight times as long as building what it is given.
constexpr size_t kMostThreads = 8;
// Blocks in flight: one for each thread, and one that waits for the first thread done, so that no
// thread is idle while the next block is gathered. No more: what was written goes below, and a
// connection that failed shows in a write, about as soon as when deflating in line.
constexpr size_t kSpareSlots = 1;
// What a sync flush adds to deflateBound's figure: an empty stored block and the bits before it.
constexpr size_t kFlushMarker = 16;

}  // namespace

size_t DeflatePool::Threads() {
  return std::clamp<size_t>(std::thread::hardware_concurrency(), 2, kMostThreads);
}

DeflatePool::DeflatePool(const DeflateSettings& settings) : settings_(settings) {}

DeflatePool::~DeflatePool() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  given_signal_.notify_all();
  threads_.clear();
  for (const auto& stream : streams_) deflateEnd(stream.get());
}

int DeflatePool::Start(size_t threads) {
  try {
    slots_.resize(threads + kSpareSlots);
    for (size_t n = 0; n < threads; ++n) {
      auto& stream = streams_.emplace_back(std::make_unique<z_stream_s>());
      *stream = {
          .zalloc = settings_.allocate, .zfree = settings_.release, .opaque = settings_.opaque};
      if (const int result =
              deflateInit2(stream.get(), settings_.level, Z_DEFLATED, -settings_.window_bits,
                           settings_.memory_level, Z_DEFAULT_STRATEGY);
          result != Z_OK) {
        streams_.pop_back();
        return result;
      }
    }
    for (const auto& stream : streams_) {
      auto& thread = threads_.emplace_back(std::make_unique<Thread>());
      z_stream_s* own = stream.get();
      if (!thread->Start("deflate", kStackSize, [this, own] { Run(*own); })) return Z_MEM_ERROR;
    }
  } catch (const std::bad_alloc&) {
    return Z_MEM_ERROR;
  }
  return Z_OK;
}

void DeflatePool::Give(std::vector<uint8_t>& block, size_t history) {
  {
    const std::lock_guard lock(mutex_);
    Slot& slot = slots_[given_ % slots_.size()];
    slot.input.swap(block);
    slot.history = history;
    slot.done = false;
    ++given_;
  }
  block.clear();
  given_signal_.notify_one();
}

bool DeflatePool::TakeOldest(bool wait, std::vector<uint8_t>& output, int& result) {
  if (pending() == 0) return false;
  Slot& slot = slots_[taken_ % slots_.size()];
  std::unique_lock lock(mutex_);
  if (!slot.done && !wait) return false;
  done_signal_.wait(lock, [&] { return slot.done; });
  output.swap(slot.output);
  result = slot.result;
  ++taken_;
  return true;
}

void DeflatePool::Run(z_stream_s& stream) {
  std::unique_lock lock(mutex_);
  while (true) {
    given_signal_.wait(lock, [this] { return stop_ || claimed_ < given_; });
    if (stop_) return;
    Slot& slot = slots_[claimed_++ % slots_.size()];
    lock.unlock();
    const int result = Deflate(stream, slot);
    lock.lock();
    slot.result = result;
    slot.done = true;
    done_signal_.notify_all();
  }
}

// Each block starts afresh, so that no block depends on how another was cut into deflate blocks.
int DeflatePool::Deflate(z_stream_s& stream, Slot& slot) {
  const size_t history = std::min(slot.history, slot.input.size());
  if (const int result = deflateReset(&stream); result != Z_OK) return result;
  if (history > 0) {
    const int result = deflateSetDictionary(&stream, slot.input.data(), static_cast<uInt>(history));
    if (result != Z_OK) return result;
  }
  stream.next_in = slot.input.data() + history;
  stream.avail_in = static_cast<uInt>(slot.input.size() - history);
  size_t produced = 0;
  try {
    slot.output.resize(deflateBound(&stream, stream.avail_in) + kFlushMarker);
    while (true) {
      stream.next_out = slot.output.data() + produced;
      stream.avail_out = static_cast<uInt>(slot.output.size() - produced);
      const int result = deflate(&stream, Z_SYNC_FLUSH);
      produced = slot.output.size() - stream.avail_out;
      if (result != Z_OK && result != Z_BUF_ERROR) return result;
      // A flush that left room behind it is complete.
      if (stream.avail_out != 0) break;
      slot.output.resize(slot.output.size() * 2);
    }
  } catch (const std::bad_alloc&) {
    return Z_MEM_ERROR;
  }
  slot.output.resize(produced);
  return Z_OK;
}

}  // namespace admintool
