/*
 * Counts worker starts and ends under one mutex, so that WaitForWorkerEnd can tell an idle process
 * (equal counts) from one whose worker ended during the wait.
 */
#include "sync/client/worker/worker_end.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace admintool::sync {
namespace {

struct WorkerCounts {
  std::mutex mutex;
  std::condition_variable ended_signal;
  uint64_t started = 0;
  uint64_t ended = 0;
};

WorkerCounts& Counts() {
  static WorkerCounts counts;
  return counts;
}

}  // namespace

void NoteWorkerStarted() {
  WorkerCounts& counts = Counts();
  const std::lock_guard<std::mutex> lock(counts.mutex);
  ++counts.started;
}

void NoteWorkerEnded() {
  WorkerCounts& counts = Counts();
  {
    const std::lock_guard<std::mutex> lock(counts.mutex);
    ++counts.ended;
  }
  counts.ended_signal.notify_all();
}

void WaitForWorkerEnd(uint32_t wait_ms) {
  WorkerCounts& counts = Counts();
  std::unique_lock<std::mutex> lock(counts.mutex);
  const uint64_t ended_before = counts.ended;
  // With 2 started and 0 ended, one end gives 1: the counts still differ, but the change from
  // `ended_before` releases the waiter.
  counts.ended_signal.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] {
    return counts.ended != ended_before || counts.ended == counts.started;
  });
}

}  // namespace admintool::sync
