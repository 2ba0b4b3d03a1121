// What the code of all statements has in common, and the statements that are sent as text.
#pragma once

#include <span>
#include <string_view>

#include "esqlprep/codegen/generator.h"
#include "esqlprep/scanner/statement_text.h"

namespace admintool::esqlprep {

// Whether "no row" is an outcome of the statement that WHENEVER NOT FOUND reacts to.
enum class Rows { kNotSought, kSought };

// Each statement is one C block, which ends with what WHENEVER asks for.
void OpenBlock(Generator& g);
void CloseBlock(Generator& g, Rows rows = Rows::kNotSought);

// A block with nothing but one call.
template <typename... Args>
void WriteCall(Generator& g, const a_string& call, const Args&... args) {
  OpenBlock(g);
  g.output.emitcodeln(call, args...);
  CloseBlock(g);
}

// Before the first call that sends SQL, a call that only the right client library has.
void verify_version_code(Generator& g);

// The host variables of a statement's text. An input that is named twice is sent once.
struct BoundVariables {
  a_using_info input;
  a_using_info output;
};
BoundVariables BindMentions(Generator& g, std::span<const HostVariableMention> mentions);

void pp_sqlstmt(Generator& g, const StatementText& statement, bool is_query);
void pp_execute_imm(Generator& g, const a_string_spec& text);

// WHENEVER. The action is C code, or empty to go on.
void pp_set_action(Generator& g, Condition condition, std::string_view action);

void pp_include(Generator& g, InputStack& input, std::string_view name);
void pp_setsqlca(Generator& g, std::string_view name);

// The declarations that can be written only when the whole input has been read.
void pp_finish_decls(Generator& g);

}  // namespace admintool::esqlprep
