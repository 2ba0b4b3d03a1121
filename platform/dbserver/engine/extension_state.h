// Room for the state that a feature keeps with a database or a session, so that neither has to
// know the feature.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace dbserver {

class ExtensionState {
 public:
  // The one T, default-constructed at first use and destroyed with this object. Its address
  // stays the same until then.
  template <typename T>
  T& Get() {
    const size_t slot = SlotOf<T>();
    const std::lock_guard lock(mutex_);
    if (slots_.size() <= slot) slots_.resize(slot + 1);
    if (!slots_[slot]) slots_[slot] = std::make_shared<T>();
    return *static_cast<T*>(slots_[slot].get());
  }

 private:
  // Each type gets a number of its own at its first use, the same in every object. Looked up by
  // the row, a map by type would compare type names.
  template <typename T>
  static size_t SlotOf() {
    static const size_t slot = next_slot_.fetch_add(1, std::memory_order_relaxed);
    return slot;
  }

  inline static std::atomic<size_t> next_slot_{0};
  std::mutex mutex_;
  std::vector<std::shared_ptr<void>> slots_;
};

}  // namespace dbserver
