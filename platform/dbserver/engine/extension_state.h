// Room for the state that a feature keeps with a database or a session, so that neither has to
// know the feature.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace dbserver {

class ExtensionState {
 public:
  // The one T, default-constructed at first use and destroyed with this object.
  template <typename T>
  T& Get() {
    const std::lock_guard lock(mutex_);
    std::shared_ptr<void>& slot = slots_[typeid(T)];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

 private:
  std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> slots_;
};

}  // namespace dbserver
