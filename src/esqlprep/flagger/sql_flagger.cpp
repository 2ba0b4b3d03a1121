/*
 * Decides whether a feature stays within the chosen levels, and names the package it belongs to.
 * The setters normalize level words, and featureUsed tests a feature's mask against them. The
 * outcome goes either into the sticky error and warning flags, which the caller reads and resets,
 * or, while packages are tracked, into the caller's bit set.
 */
#include "esqlprep/flagger/sql_flagger.h"

#include <iterator>

#include "messages/esqlprep.h"

namespace admintool::esqlprep {
namespace {

struct Package {
  std::string_view id;
  // The identifier of a message, not the text itself.
  uint32_t name;
};

// The row's position is the package number that features carry from bit 10 up, so rows must not be
// reordered without changing the numbers in the feature lists.
constexpr Package kPackages[] = {
    {"NOPKG", msg::kPrepPackageNone}, {"S091", msg::kPrepPackageS091},
    {"S098", msg::kPrepPackageS098},  {"F312", msg::kPrepPackageF312},
    {"F313", msg::kPrepPackageF313},  {"F304", msg::kPrepPackageF304},
    {"F302", msg::kPrepPackageF302},  {"T551", msg::kPrepPackageT551},
    {"T121", msg::kPrepPackageT121},  {"T131", msg::kPrepPackageT131},
    {"T612", msg::kPrepPackageT612},  {"T611", msg::kPrepPackageT611},
    {"T041", msg::kPrepPackageT041},  {"F411", msg::kPrepPackageF411},
    {"T021", msg::kPrepPackageT021},  {"F511", msg::kPrepPackageF511},
    {"T071", msg::kPrepPackageT071},  {"F401", msg::kPrepPackageF401},
    {"F591", msg::kPrepPackageF591},  {"T491", msg::kPrepPackageT491},
    {"T326", msg::kPrepPackageT326},  {"F571", msg::kPrepPackageF571},
    {"T151", msg::kPrepPackageT151},  {"T152", msg::kPrepPackageT152},
    {"S151", msg::kPrepPackageS151},  {"T431", msg::kPrepPackageT431},
    {"F222", msg::kPrepPackageF222},  {"F321", msg::kPrepPackageF321},
    {"F200", msg::kPrepPackageF200},  {"P002", msg::kPrepPackageP002},
    {"T271", msg::kPrepPackageT271},  {"T281", msg::kPrepPackageT281},
    {"F531", msg::kPrepPackageF531},  {"F491", msg::kPrepPackageF491},
    {"F741", msg::kPrepPackageF741},  {"F701", msg::kPrepPackageF701},
    {"F191", msg::kPrepPackageF191},  {"T191", msg::kPrepPackageT191},
    {"F251", msg::kPrepPackageF251},  {"F381", msg::kPrepPackageF381},
    {"F033", msg::kPrepPackageF033},  {"T471", msg::kPrepPackageT471},
    {"T324", msg::kPrepPackageT324},  {"T211", msg::kPrepPackageT211},
    {"B031", msg::kPrepPackageB031},  {"F431", msg::kPrepPackageF431},
    {"F791", msg::kPrepPackageF791},  {"T231", msg::kPrepPackageT231},
    {"T213", msg::kPrepPackageT213},  {"T212", msg::kPrepPackageT212},
    {"T176", msg::kPrepPackageT176},  {"F421", msg::kPrepPackageF421},
    {"X010", msg::kPrepPackageX010},  {"F111", msg::kPrepPackageF111},
    {"T141", msg::kPrepPackageT141},  {"T441", msg::kPrepPackageT441},
    {"T621", msg::kPrepPackageT621},  {"X020", msg::kPrepPackageX020},
    {"X031", msg::kPrepPackageX031},  {"X032", msg::kPrepPackageX032},
    {"X034", msg::kPrepPackageX034},  {"B021", msg::kPrepPackageB021},
    {"B032", msg::kPrepPackageB032},  {"T051", msg::kPrepPackageT051},
    {"S095", msg::kPrepPackageS095},  {"S096", msg::kPrepPackageS096},
    {"S097", msg::kPrepPackageS097},  {"F641", msg::kPrepPackageF641},
    {"F771", msg::kPrepPackageF771},  {"T111", msg::kPrepPackageT111},
};
// Catches a missing or surplus row, but not two that are swapped.
static_assert(std::size(kPackages) == SQLFlagger::kPackageCount);

// Maps 0, 1, 2 and 3 to 0x8001, 0x8002, 0x8004 and 0x8000, and leaves larger words alone. A bare
// 0x001 therefore means the intermediate level; a word for the entry level alone must carry the
// kNone bit, as 0x8001.
uint32_t LevelWord(uint32_t given) {
  constexpr uint32_t kShorthands[] = {level::kNone | level::kEntry,
                                      level::kNone | level::kIntermediate,
                                      level::kNone | level::kFull, level::kNone};
  return given < std::size(kShorthands) ? kShorthands[given] : given;
}

}  // namespace

// The stored word is the expanded one, so a value from the getter can be set again without
// changing its meaning.
void SQLFlagger::setErrorLevel(uint32_t levels) { error_level_ = LevelWord(levels); }
void SQLFlagger::setWarningLevel(uint32_t levels) { warning_level_ = LevelWord(levels); }

// The index is not checked and must be below kPackageCount.
std::string_view SQLFlagger::getId(size_t package) { return kPackages[package].id; }
uint32_t SQLFlagger::getName(size_t package) { return kPackages[package].name; }

void SQLFlagger::featureUsed(sql_flagger_features feature) {
  if (ignore_features_) return;
  // Tracking takes the place of flagging: neither flag changes while a bit set is attached. That
  // set belongs to the caller and must outlive the tracking.
  if (packages_) {
    // Features without a package count too, as bit 0. A number beyond the table would make set()
    // throw.
    if (!extensionUsed(feature, package_level_)) packages_->set(getPackageNumber(feature));
  } else if (extensionUsed(feature, error_level_)) {
    error_set_ = true;
  } else if (extensionUsed(feature, warning_level_)) {
    warning_set_ = true;
  }
}

}  // namespace admintool::esqlprep
