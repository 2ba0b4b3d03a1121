#pragma once

#include <string_view>

#include "base/text/char_stepper.h"

namespace admintool {

// The first occurrence of `substring` that begins on a character boundary of `source`, without
// regard to case. Null when there is none or when either view has a null data pointer.
const char* stristr(std::string_view source, std::string_view substring,
                    const CharStepper& collation);

}  // namespace admintool
