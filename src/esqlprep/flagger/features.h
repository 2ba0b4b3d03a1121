// The constructs of SQL that the flagger knows, each with the conformance levels that have it.
#pragma once

#include <cstdint>

namespace admintool::esqlprep {

// The bits of a level word, and of a feature's mask.
namespace level {
inline constexpr uint32_t kEntry = 0x001;  // the three levels of the standard of 1992
inline constexpr uint32_t kIntermediate = 0x002;
inline constexpr uint32_t kFull = 0x004;
inline constexpr uint32_t kEmbeddedDatabase = 0x008;
inline constexpr uint32_t kCore1999 = 0x010;
inline constexpr uint32_t kPackages1999 = 0x020;
inline constexpr uint32_t kCore2003 = 0x040;
inline constexpr uint32_t kPackages2003 = 0x080;
inline constexpr uint32_t kCore2008 = 0x100;
inline constexpr uint32_t kPackages2008 = 0x200;
inline constexpr uint32_t kAll = 0x3FF;
inline constexpr uint32_t kNone = 0x8000;  // a level word of just this flags nothing
}  // namespace level

// A feature's value is its mask, then its package number, then its position in the list.
inline constexpr unsigned kFeaturePackageShift = 10;
inline constexpr unsigned kFeatureIndexShift = 20;

namespace feature_list {

inline constexpr uint32_t kStandard = level::kAll;
inline constexpr uint32_t kLevelU = level::kEmbeddedDatabase;
inline constexpr uint32_t kDialect = 0;

#define BUILTIN(name, fewest, most, mask, package) FEATURE(BUILTIN_##name, mask, package)

enum Index : uint32_t {
#define FEATURE(name, mask, package) INDEX_##name,
// The order gives the indexes, and the generic feature must have 0.
#include "esqlprep/flagger/features.inc"

#include "esqlprep/flagger/builtins.inc"
#undef FEATURE
};

inline namespace values {
enum sql_flagger_features : uint32_t {
#define FEATURE(name, mask, package) \
  FEAT_##name = INDEX_##name << kFeatureIndexShift | (package) << kFeaturePackageShift | (mask),
// The order gives the indexes, and the generic feature must have 0.
#include "esqlprep/flagger/features.inc"

#include "esqlprep/flagger/builtins.inc"
#undef FEATURE
};
}  // namespace values

#undef BUILTIN

}  // namespace feature_list

using namespace feature_list::values;

// The first feature is that of every construct that is standard everywhere.
static_assert(FEAT_GENERIC == level::kAll);

}  // namespace admintool::esqlprep
