// Tells the user why a key=value string was refused.
#pragma once

#include <string>

#include "base/text/key_value.h"

namespace admintool {

class UTLangStringBase;

// The message for the parse that returned `code` and left `sp`, in at most 255 bytes. Empty for
// PARSE_OK.
std::string GetParseErrorInfo(a_parse_ret code, const a_string_parms& sp,
                              const UTLangStringBase& langstring);

}  // namespace admintool
