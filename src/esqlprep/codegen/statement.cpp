/*
 * Frames the generated C of a statement and writes the calls for SQL that is sent as text. A block
 * runs from OpenBlock through declarations and calls to CloseBlock, which appends the tests for
 * the WHENEVER actions in force at that moment. BindMentions turns the variables named in a text
 * into the input and output clauses that pp_sqlstmt passes on as descriptors. What outlasts a
 * statement, such as the actions and the version check flag, is kept in the Generator.
 */
#include "esqlprep/codegen/statement.h"

#include <algorithm>

#include "base/text/ascii.h"
#include "esqlprep/codegen/operands.h"
#include "esqlprep/codegen/sqlda.h"

namespace admintool::esqlprep {
namespace {

// How dbpp_execute_imm came by its text.
constexpr int kTextFromVariable = 1;
constexpr int kTextFromLiteral = 2;

void WriteTest(Generator& g, Condition condition, const a_string& test) {
  const std::string& action = g.Actions[condition];
  if (!action.empty()) g.output.emitcodeln(test, g.output.SqlcaSpec(), action);
}

void AddInput(Generator& g, Arena::List<a_hostvar_use>& inputs, const a_hostvar_use& use) {
  // Uses are matched by symbol, so :a, :b, :a gives two inputs. The merged entry has room for one
  // indicator, so a repeat with a different one, or with none where the first had one, is
  // reported.
  const auto earlier = std::find_if(inputs.begin(), inputs.end(), [&](const a_hostvar_use& other) {
    return other.sym == use.sym;
  });
  if (earlier == inputs.end()) {
    inputs.push_back(use);
  } else {
    Require(g, *use.sym, earlier->indicator == use.indicator, ERROR_HOSTVAR_INDVAR_MISMATCH);
  }
}

// An empty list must become an absent clause: a source without variables would count as naming a
// descriptor, and its empty sqlda text would end up in the call.
a_using_info Clause(a_using_info::Source source, std::span<const a_hostvar_use> variables) {
  return variables.empty() ? a_using_info{} : a_using_info{source, {}, variables};
}

}  // namespace

void OpenBlock(Generator& g) { g.output.OpenBlock(); }

void CloseBlock(Generator& g, Rows rows) {
  // The copies come first, as an action may jump away.
  g.output.emitcode(code::kCopySqlcode);
  g.output.emitcode(code::kCopySqlstate);
  if (rows == Rows::kSought) WriteTest(g, kNotFound, code::kOnNotFound);
  WriteTest(g, kSqlError, code::kOnError);
  WriteTest(g, kSqlWarning, code::kOnWarning);
  g.output.emitcodeln(code::kCloseBlock);
}

void verify_version_code(Generator& g) {
  // Written once per Generator. Callers place it after their block's declarations, because it is a
  // statement.
  if (!g.emitted_verify_code) g.output.emitcodeln(code::kVerifyVersion, kClientLibraryVersion);
  g.emitted_verify_code = true;
}

BoundVariables BindMentions(Generator& g, std::span<const HostVariableMention> mentions) {
  // The lists live in the arena because the returned clauses hold spans into them. The spans are
  // taken after the loop, when the lists no longer grow.
  auto& inputs = *g.arena.MakeList<a_hostvar_use>();
  auto& outputs = *g.arena.MakeList<a_hostvar_use>();
  for (const HostVariableMention& mention : mentions) {
    // Reports about a variable point to its own line and name. The place is cleared after the loop
    // so that later reports do not inherit it.
    g.diagnostics.set_place(Diagnostics::Place{mention.line, g.arena.Join({":", mention.name})});
    const a_hostvar_use use = pp_hostvar(g, mention.name, mention.indicator);
    // Outputs are not merged: a variable named twice keeps two entries, since each position in
    // INTO receives its own column.
    mention.is_output ? outputs.push_back(use) : AddInput(g, inputs, use);
  }
  g.diagnostics.set_place(std::nullopt);
  return {Clause(a_using_info::Source::kUsing, inputs),
          Clause(a_using_info::Source::kInto, outputs)};
}

void pp_sqlstmt(Generator& g, const StatementText& statement, bool is_query) {
  const BoundVariables variables = BindMentions(g, statement.mentions());
  // The report does not stop generation; the block is still written, with a null output
  // descriptor.
  if (is_query && variables.output.absent()) g.diagnostics.error(ERROR_NO_INTO_CLAUSE);

  OpenBlock(g);
  const SqldaPair sqldas = pp_init_sqldas(g, variables.input, variables.output);
  CallSuffix suffix;
  const std::string_view text = stringref(g, a_string_spec::Text(statement.text()), &suffix);
  verify_version_code(g);
  g.output.emitcodeln(code::kExecuteText, *suffix, text, sqldas.input, sqldas.output);
  CloseBlock(g, Rows::kSought);
}

void pp_execute_imm(Generator& g, const a_string_spec& text) {
  OpenBlock(g);
  CallSuffix suffix;
  const std::string_view reference = stringref(g, text, &suffix);
  verify_version_code(g);
  g.output.emitcodeln(code::kExecuteImmediate, *suffix, reference,
                      text.is_variable() ? kTextFromVariable : kTextFromLiteral);
  CloseBlock(g, Rows::kSought);
}

// CloseBlock reads the action when it ends a block, so a change affects the statements generated
// from here on, whatever order they run in.
void pp_set_action(Generator& g, Condition condition, std::string_view action) {
  g.Actions[condition] = action;
}

void pp_include(Generator& g, InputStack& input, std::string_view name) {
  // The request for sqlca writes both includes, so one for sqlda writes nothing and is not looked
  // up as a file.
  if (EqualsIgnoreCase(name, "sqlca")) {
    g.output.emitcode(code::kIncludeSqlca);
    g.output.emitcode(code::kIncludeSqlda);
    g.output.LineInfo();
    g.output.switch_output();
  } else if (!EqualsIgnoreCase(name, "sqlda") && !input.Include(name)) {
    g.diagnostics.error(ERROR_INCLUDE_FILE, name);
  }
}

void pp_setsqlca(Generator& g, std::string_view name) {
  g.output.setSqlcaSpec(name);
  g.output.emitcode(code::kSetSqlca);
}

void pp_finish_decls(Generator& g) {
  if (!g.output.has_declarations()) return;
  // Only now are the shared sizes final; declared earlier, a descriptor could be too small for a
  // later clause.
  if (g.settings.Sqldas == SqldaMode::kShared) {
    pp_define_sqlda(g, g.sqlda1);
    pp_define_sqlda(g, g.sqlda2);
  }
  if (g.IsDeclarationOfSQLCODE) g.output.emitdecls(code::kOwnSqlcode);
  if (g.IsDeclarationOfSQLSTATE) g.output.emitdecls(code::kOwnSqlstate);
}

}  // namespace admintool::esqlprep
