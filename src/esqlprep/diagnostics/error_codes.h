// Every error and warning that the preprocessor knows. Whether a code is shown as one or the other
// is up to the function that reports it.
#pragma once

#include <cstdint>

namespace admintool::esqlprep {

enum an_error_string {
  FIRST_ERROR_CONSTANT,
#define ERROR_CODE(name, number, message) name,
#include "esqlprep/diagnostics/error_codes.inc"
#undef ERROR_CODE
  LAST_ERROR_STRING
};

// The number that the user sees, and the message that holds the text.
int32_t ErrorNumber(an_error_string code);
uint32_t ErrorStringID(an_error_string code);

}  // namespace admintool::esqlprep
