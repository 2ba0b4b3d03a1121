// The descriptors through which a call gets its host variables. Each function returns the C
// expression for its descriptor.
#pragma once

#include <string_view>

#include "esqlprep/codegen/generator.h"

namespace admintool::esqlprep {

enum class Direction { kInput, kOutput };

inline constexpr std::string_view kNoSqlda = "(SQLDA *)0";

// Declares and fills the descriptor of a statement's only clause.
std::string_view pp_init_sqlda(Generator& g, Direction direction, const a_using_info& clause);

// The same for two clauses. Both declarations come first, as C wants it.
struct SqldaPair {
  std::string_view input;
  std::string_view output;
};
SqldaPair pp_init_sqldas(Generator& g, const a_using_info& input, const a_using_info& output);

// The same for one text, be it a variable or a literal.
std::string_view pp_init_sqlda_string(Generator& g, const a_string_spec& operand);

// Declares a descriptor that the statements share, once its size is known.
void pp_define_sqlda(Generator& g, const an_sqlda_desc& shared);

}  // namespace admintool::esqlprep
