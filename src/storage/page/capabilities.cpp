#include "storage/page/capabilities.h"

namespace admintool {
namespace {

struct Range {
  unsigned first, last;
};

constexpr Range kKnownRanges[] = {{0, 4},   {6, 24},  {26, 37}, {48, 51},
                                  {64, 71}, {75, 78}, {81, 83}};

constexpr DBCapabilities kKnown = [] {
  DBCapabilities known;
  for (const Range range : kKnownRanges) {
    for (unsigned number = range.first; number <= range.last; ++number) known.Add(number);
  }
  return known;
}();

}  // namespace

std::optional<unsigned> DBCapabilities::FirstUnknown() const {
  for (unsigned number = 0; number < kCount; ++number) {
    if (Has(number) && !kKnown.Has(number)) return number;
  }
  return std::nullopt;
}

}  // namespace admintool
