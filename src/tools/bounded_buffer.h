// A ring of slots between one producing and one consuming thread. Each holds one slot at a time:
// the producer from get_empty to put_full, the consumer from get_full to put_empty.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "base/thread/thread.h"

namespace admintool {

template <typename Slot>
class BoundedBuffer {
 public:
  // Call once, before the threads start.
  void init(std::vector<Slot> slots) {
    slots_ = std::move(slots);
    for (size_t i = 0; i < slots_.size(); ++i) free_.Signal();
  }

  Slot& get_empty() {
    free_.Wait();
    return slots_[in_];
  }
  void put_full() {
    in_ = (in_ + 1) % slots_.size();
    ++num_;
    filled_.Signal();
  }
  // No more slots will be filled.
  void producer_done() { filled_.Signal(); }

  // Null when the producer is done and all its slots have been taken.
  Slot* get_full() {
    filled_.Wait();
    if (num_ > 0) return &slots_[out_];
    filled_.Signal();  // for the next call
    return nullptr;
  }
  void put_empty() {
    out_ = (out_ + 1) % slots_.size();
    --num_;
    free_.Signal();
  }

 private:
  std::vector<Slot> slots_;
  size_t in_ = 0;
  size_t out_ = 0;
  std::atomic<size_t> num_ = 0;
  Semaphore free_;
  Semaphore filled_;
};

// A ring whose slots are plain bytes.
class ABoundedBuffer : public BoundedBuffer<std::vector<uint8_t>> {
 public:
  // False without memory.
  bool init(size_t entries, size_t entsize) {
    try {
      BoundedBuffer::init({entries, std::vector<uint8_t>(entsize)});
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
};

}  // namespace admintool
