#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "esqlprep/flagger/features.h"

namespace admintool::esqlprep {

// Notes whether the features in use stay within an error level and a warning level. A level is a
// word of the bits in features.h; a feature passes if it is standard at any of them.
class SQLFlagger {
 public:
  static constexpr size_t kPackageCount = 70;
  using Packages = std::bitset<kPackageCount>;

  void init() { *this = {}; }

  uint32_t getErrorLevel() const { return error_level_; }
  uint32_t getWarningLevel() const { return warning_level_; }
  // The values 0 to 3 stand for the entry, intermediate and full levels, and for none.
  void setErrorLevel(uint32_t levels);
  void setWarningLevel(uint32_t levels);

  bool getIgnoreFeatures() const { return ignore_features_; }
  // Returns the previous setting.
  bool setIgnoreFeatures(bool on) { return std::exchange(ignore_features_, on); }

  // Instead of errors and warnings, collects the packages of the features that pass `levels`.
  void trackPackages(Packages* packages, uint32_t levels) {
    packages_ = packages;
    package_level_ = levels;
  }

  void featureUsed(sql_flagger_features feature);
  bool errorSet() const { return error_set_; }
  bool warningSet() const { return warning_set_; }
  void resetErrors() { error_set_ = warning_set_ = false; }

  static bool extensionUsed(sql_flagger_features feature, uint32_t levels) {
    return levels != level::kNone && (levels & feature & level::kAll) == 0;
  }

  // A package has the identifier that the standard gives it, and a message with its name.
  static size_t getPackageNumber(sql_flagger_features feature) {
    return feature % (1U << kFeatureIndexShift) >> kFeaturePackageShift;
  }
  static std::string_view getId(size_t package);
  static uint32_t getName(size_t package);
  static std::string_view getId(sql_flagger_features feature) {
    return getId(getPackageNumber(feature));
  }
  static uint32_t getName(sql_flagger_features feature) {
    return getName(getPackageNumber(feature));
  }

 private:
  uint32_t error_level_ = level::kNone;
  uint32_t warning_level_ = level::kNone;
  uint32_t package_level_ = level::kNone;
  Packages* packages_ = nullptr;
  bool error_set_ = false;
  bool warning_set_ = false;
  bool ignore_features_ = false;
};

}  // namespace admintool::esqlprep
