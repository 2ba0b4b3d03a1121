#pragma once

#include "esqlprep/settings.h"

namespace admintool::esqlprep {

// Turns the input file into the output file, and returns the exit status. If errors are reported
// the output is deleted, unless one of them cut the run short. The language strings must be loaded.
int Preprocess(const Settings& settings);

}  // namespace admintool::esqlprep
