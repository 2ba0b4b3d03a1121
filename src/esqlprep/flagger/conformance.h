#pragma once

#include <string_view>

#include "esqlprep/diagnostics/diagnostics.h"
#include "esqlprep/flagger/sql_flagger.h"
#include "esqlprep/settings.h"

namespace admintool::esqlprep {

// Applies the value of option -e or -w, which `option` names in either case. Levels add up. False
// if the text is no level.
bool setSQLFlaggerFromString(Settings& settings, char option, std::string_view text);

// Reports what goes beyond the levels that the command line chose.
class Conformance {
 public:
  Conformance(const Settings& settings, Diagnostics& diagnostics)
      : settings_(settings), diagnostics_(diagnostics), flagger_(settings.flagger) {}

  void FlagEprepExtension(sql_flagger_features feature);

  // Flags a call of a function, and warns if a built-in one cannot take so many arguments.
  void pp_builtin(std::string_view name, int argument_count);

  // Whether a type word that is not plain C is to be read as an identifier. May warn.
  bool IgnoreVendorKeyword() const;

 private:
  const Settings& settings_;
  Diagnostics& diagnostics_;
  SQLFlagger flagger_;
};

}  // namespace admintool::esqlprep
