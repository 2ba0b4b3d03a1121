#include "storage/temp/caches/cache_limits.h"

#include <algorithm>

#include "locale/messages/output.h"
#include "messages/temp_store.h"
#include "storage/temp/page_cache.h"

namespace admintool {
namespace {

constexpr int64_t kSmallestCacheSize = kTempPageSize;
constexpr int64_t kDefaultSize = 1048576;
constexpr uint32_t kDefaultMaxPercent = 60;

struct Size {
  CacheLimitType type;
  int64_t bytes;
};

class Resolver {
 public:
  Resolver(uint64_t physical_memory, const VEnvironment& env)
      : physical_memory_(physical_memory), env_(env) {}

  CacheSizes Resolve(const CacheLimits& limits) {
    min_ = Bounded(limits.min, kDefaultSize, msg::kCacheMinTooSmall, msg::kCacheMinTooBig);
    initial_ =
        Bounded(limits.initial, kDefaultSize, msg::kCacheInitialTooSmall, msg::kCacheInitialTooBig);
    const int64_t default_max =
        physical_memory_ != 0 ? Percent(kDefaultMaxPercent) : 2 * min_.bytes;
    max_ = Bounded(limits.max, default_max, msg::kCacheMaxTooSmall, msg::kCacheMaxTooBig);
    if (initial_.bytes < min_.bytes) ReconcileMin();
    if (max_.bytes < initial_.bytes) ReconcileMax();
    return {min_.bytes, initial_.bytes, max_.bytes};
  }

 private:
  int64_t Percent(uint32_t percentage) const {
    // Bounded first, so that no percentage overflows.
    return percentage *
           static_cast<int64_t>(std::min<uint64_t>(physical_memory_ / 100, kLargestCacheSize));
  }

  Size Bounded(CacheLimit limit, int64_t default_size, uint32_t too_small, uint32_t too_big) const {
    int64_t wanted = default_size;
    if (limit.type == CVST_PERCENT) wanted = Percent(limit.value);
    if (limit.type == CVST_ABSOLUTE) wanted = limit.value;
    const int64_t bytes = std::clamp(wanted, kSmallestCacheSize, kLargestCacheSize);
    if (limit.type == CVST_ABSOLUTE && bytes != wanted) {
      MessageByID(env_.strings(), env_._warn_rtn, wanted < bytes ? too_small : too_big, bytes);
    }
    return {limit.type, bytes};
  }

  void ReconcileMin() {
    if (min_.type > initial_.type) {
      WarnIfGiven(initial_, msg::kCacheInitialRaised);
      initial_ = min_;
      promoted_ = true;
    } else {
      WarnIfGiven(min_, msg::kCacheMinLowered);
      min_ = initial_;
    }
  }

  void ReconcileMax() {
    if (max_.type > initial_.type) {
      WarnIfGiven(initial_, promoted_ ? msg::kCacheMinLoweredToMax : msg::kCacheInitialLowered);
      initial_.bytes = max_.bytes;
      min_.bytes = std::min(min_.bytes, max_.bytes);
    } else {
      if (promoted_) {
        Warn(msg::kCacheMaxRaisedToMin);
      } else {
        WarnIfGiven(max_, msg::kCacheMaxRaised);
      }
      max_.bytes = initial_.bytes;
    }
  }

  void Warn(uint32_t id) const { MessageByID(env_.strings(), env_._warn_rtn, id); }
  void WarnIfGiven(Size changed, uint32_t id) const {
    if (changed.type != CVST_DEFAULT) Warn(id);
  }

  uint64_t physical_memory_;
  const VEnvironment& env_;
  Size min_{};
  Size initial_{};
  Size max_{};
  bool promoted_ = false;  // the initial size stands for the minimum, and has its weight
};

}  // namespace

CacheSizes ResolveCacheLimits(const CacheLimits& limits, uint64_t physical_memory,
                              const VEnvironment& env) {
  return Resolver(physical_memory, env).Resolve(limits);
}

}  // namespace admintool
