/*
 * Looks up number and message of a code in a table built from the same list as the enumeration.
 */
#include "esqlprep/diagnostics/error_codes.h"

#include "messages/esqlprep.h"

namespace admintool::esqlprep {
namespace {

struct a_string_id {
  int32_t number;
  uint32_t id;
};

// The empty first row stands for FIRST_ERROR_CONSTANT, which keeps each code equal to its index.
constexpr a_string_id ErrorStringIDs[LAST_ERROR_STRING + 1] = {
    {},
#define ERROR_CODE(name, number, message) {number, msg::message},
#include "esqlprep/diagnostics/error_codes.inc"
#undef ERROR_CODE
};

}  // namespace

int32_t ErrorNumber(an_error_string code) { return ErrorStringIDs[code].number; }
uint32_t ErrorStringID(an_error_string code) { return ErrorStringIDs[code].id; }

}  // namespace admintool::esqlprep
