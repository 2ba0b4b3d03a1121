// Host variables and literals as operands: checking them, and turning them into C expressions.
#pragma once

#include <optional>
#include <string_view>

#include "esqlprep/codegen/generator.h"

namespace admintool::esqlprep {

// Looks up a variable and its indicator, which may be empty. What is unknown is reported, and
// kStandIn takes the variable's place.
a_hostvar_use pp_hostvar(Generator& g, std::string_view name, std::string_view indicator = {});

// Reports `code` with the variable's name unless it is `suitable`, which is returned.
bool Require(Generator& g, const a_hostvar_symbol& variable, bool suitable, an_error_string code);
bool RequireInteger(Generator& g, const a_hostvar_symbol& variable);

// A variable as an operand that must be a text, or an integer.
a_string_spec pp_string_spec(Generator& g, a_hostvar_use use);
a_string_spec pp_integer_spec(Generator& g, a_hostvar_use use);
a_string_spec pp_integer(Generator& g, int32_t number);

// The embedded database has calls for wide characters, whose names carry a suffix. The first text
// operand of a call chooses it, and the others must agree.
using CallSuffix = std::optional<std::string_view>;

// The expression for a text operand. A literal becomes a static array among the declarations.
std::string_view stringref(Generator& g, const a_string_spec& operand,
                           CallSuffix* suffix = nullptr);
// What that array holds: with -x, escapes that the server decodes.
std::string_view TextToSend(Generator& g, std::string_view literal);

// The expression for an integer operand; "0" if it is absent.
std::string_view integerref(Generator& g, const a_string_spec& operand);

// "&" or nothing, whichever makes the variable's name its address.
std::string_view ptrstr(a_host_type type);

// The variable's DT_ code in C.
std::string_view map_hosttype(Generator& g, const a_hostvar_symbol& variable, bool nullable);

std::string_view unique_hostvarname(Generator& g);

}  // namespace admintool::esqlprep
