// The built-in languages. Rows live as long as the program; UTLocale has the lookups.
#pragma once

#include <cstdint>
#include <span>

namespace admintool {

// A language's place in the table.
using ORV_LID = int32_t;
using PLATFORM_LID = int32_t;

// Bit n stands for the language whose ORV_LID is n.
using LanguageSet = uint32_t;

class LanguageInfo {
 public:
  static constexpr PLATFORM_LID kNoPlatformLid = -1;

  // The standard for which safe_label gives the ISO label.
  static constexpr uint32_t kIsoStandard = 4;

  constexpr LanguageInfo(const char* iso, const char* hbx, const char* hbx_alt = nullptr)
      : iso_label_(iso), hbx_label_(hbx), hbx_alt_label_(hbx_alt) {}
  LanguageInfo(const LanguageInfo&) = delete;
  LanguageInfo& operator=(const LanguageInfo&) = delete;

  constexpr const char* iso_label() const { return iso_label_; }  // two letters
  const char* hbx_label() const { return hbx_label_; }            // such as "us_english"
  const char* hbx_alt_label() const { return hbx_alt_label_; }    // may be null

  ORV_LID orv_lid() const;

  // Linux has no numbers for languages.
  PLATFORM_LID platform_lid() const { return kNoPlatformLid; }

  // Never null: the ISO label or the long one, and "unknown" for no language.
  static const char* safe_label(const LanguageInfo* language, uint32_t standard);

 private:
  const char* iso_label_;
  const char* hbx_label_;
  const char* hbx_alt_label_;
};

// Every language, indexed by ORV_LID.
std::span<const LanguageInfo> AllLanguages();

}  // namespace admintool
