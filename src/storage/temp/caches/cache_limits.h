// The sizes between which the growable cache moves, worked out from its user's options.
#pragma once

#include <cstdint>

#include "storage/temp/environment.h"

namespace admintool {

inline constexpr int64_t kLargestCacheSize = 1610612736;

// In rising order of weight when two limits contradict each other.
enum CacheLimitType { CVST_DEFAULT, CVST_PERCENT, CVST_ABSOLUTE };

struct CacheLimit {
  CacheLimitType type = CVST_DEFAULT;
  uint32_t value = 0;  // bytes, or a percentage of physical memory
};

struct CacheLimits {
  CacheLimit min = {};
  CacheLimit initial = {};
  CacheLimit max = {};
};

// In bytes, with min <= initial <= max.
struct CacheSizes {
  int64_t min;
  int64_t initial;
  int64_t max;

  bool operator==(const CacheSizes&) const = default;
};

// Warns of the limits that the user gave and that had to be changed. Physical memory is 0 when it
// is unknown.
CacheSizes ResolveCacheLimits(const CacheLimits& limits, uint64_t physical_memory,
                              const VEnvironment& env);

}  // namespace admintool
