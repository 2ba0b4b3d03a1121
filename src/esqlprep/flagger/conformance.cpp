/*
 * Fills the flagger's levels from the command line, and reports constructs that go beyond them.
 * setSQLFlaggerFromString changes the flagger in the settings; Conformance copies that flagger
 * when it is constructed, so the options must have been read by then. For each construct it passes
 * the feature to its copy, reads the resulting flag and clears it.
 */
#include "esqlprep/flagger/conformance.h"

#include <algorithm>
#include <optional>

#include "base/text/ascii.h"

namespace admintool::esqlprep {
namespace {

struct a_builtin {
  std::string_view name;
  int min_parms;
  int max_parms;
  sql_flagger_features flagger_feature;
};

// The features come from the same list, so a new built-in function gets its row and its
// FEAT_BUILTIN_ value together.
constexpr a_builtin builtins[] = {
#define BUILTIN(name, fewest, most, mask, package) {#name, fewest, most, FEAT_BUILTIN_##name},
#include "esqlprep/flagger/builtins.inc"
#undef BUILTIN
};

struct LevelName {
  std::string_view name;
  uint32_t bit;
};

constexpr LevelName kLevelNames[] = {
    {"E", level::kEntry},          {"I", level::kIntermediate},
    {"F", level::kFull},           {"U", level::kEmbeddedDatabase},
    {"W", level::kNone},           {"C99", level::kCore1999},
    {"P99", level::kPackages1999}, {"C03", level::kCore2003},
    {"P03", level::kPackages2003}, {"C08", level::kCore2008},
    {"P08", level::kPackages2008},
};

constexpr uint32_t kEmptyLevel = level::kAll & ~(level::kCore2008 | level::kPackages2008);

std::optional<uint32_t> AddLevel(uint32_t levels, std::string_view text) {
  // Replaces the earlier levels instead of adding to them. The result is 0x0FF, so a feature found
  // only in the 2008 levels is flagged.
  if (text.empty()) return kEmptyLevel;
  for (const auto& [name, bit] : kLevelNames) {
    // Of a level that is named by one letter, only that letter counts.
    if (EqualsIgnoreCase(name.size() == 1 ? text.substr(0, 1) : text, name)) {
      // The kNone bit keeps a small word from being taken for one of the shorthands 0 to 3. "E"
      // gives 0x8001, and a later "F" makes it 0x8005; "W" adds no level.
      return levels | level::kNone | bit;
    }
  }
  return std::nullopt;
}

}  // namespace

bool setSQLFlaggerFromString(Settings& settings, char option, std::string_view text) {
  const bool errors = AsciiToLower(option) == 'e';
  if (!errors && AsciiToLower(option) != 'w') return false;
  // Tested before the levels, as it sets a switch of its own and leaves the level word alone.
  if (StartsWithIgnoreCase(text, "T")) {
    (errors ? settings.ansi_types_error : settings.ansi_types_warning) = true;
    return true;
  }

  SQLFlagger& flagger = settings.flagger;
  const auto levels = AddLevel(errors ? flagger.getErrorLevel() : flagger.getWarningLevel(), text);
  if (!levels) return false;
  errors ? flagger.setErrorLevel(*levels) : flagger.setWarningLevel(*levels);
  return true;
}

void Conformance::FlagEprepExtension(sql_flagger_features feature) {
  flagger_.featureUsed(feature);
  if (flagger_.errorSet()) {
    diagnostics_.error(INVALID_SYNTAX_EXTENSION);
  } else if (flagger_.warningSet()) {
    diagnostics_.warning(SYNTAX_EXTENSION_WARNING);
  }
  // The flags stay set until cleared; otherwise the next feature that passes would be reported
  // too.
  flagger_.resetErrors();
}

void Conformance::pp_builtin(std::string_view name, int argument_count) {
  const auto* builtin =
      std::find_if(std::begin(builtins), std::end(builtins),
                   [&](const a_builtin& row) { return EqualsIgnoreCase(row.name, name); });
  // The argument count of an unknown function cannot be checked, so it is only flagged.
  if (builtin == std::end(builtins)) return FlagEprepExtension(FEAT_EPREP_BUILTIN_NO_NAME);

  FlagEprepExtension(builtin->flagger_feature);
  // Both limits are allowed counts: with 1 and 2, a call with 0 or 3 arguments warns. This is
  // separate from the flagging above, so one call can give two reports.
  if (argument_count < builtin->min_parms || argument_count > builtin->max_parms) {
    diagnostics_.warning(WARNING_SQL_FUNC_PARMS, name);
  }
}

bool Conformance::IgnoreVendorKeyword() const {
  // The error setting wins, and reports nothing here: the word just stops being a type. With the
  // warning setting it remains one.
  if (settings_.ansi_types_error) return true;
  if (settings_.ansi_types_warning) diagnostics_.warning(SYNTAX_EXTENSION_WARNING);
  return false;
}

}  // namespace admintool::esqlprep
