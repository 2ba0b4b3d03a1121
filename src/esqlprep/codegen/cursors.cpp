#include "esqlprep/codegen/cursors.h"

#include <optional>

#include "esqlprep/codegen/declarations.h"
#include "esqlprep/codegen/operands.h"
#include "esqlprep/codegen/sqlda.h"
#include "esqlprep/codegen/statement.h"

namespace admintool::esqlprep {
namespace {

constexpr int kExplainLevel = 0;

const a_cursor_symbol* FindCursor(Generator& g, std::string_view name) {
  const auto* const cursor = g.symbols.tab_lookup<a_cursor_symbol>(name);
  if (!cursor) g.diagnostics.error(ERROR_NOT_DECLARED, name);
  return cursor;
}

// The C expression for the cursor's name; nothing if it is not declared, which is reported.
std::optional<std::string_view> CursorReference(Generator& g, const a_string_spec& cursor) {
  if (cursor.is_variable()) return stringref(g, cursor);
  const a_cursor_symbol* const declared = FindCursor(g, cursor.text);
  return declared ? std::optional(declared->var_name) : std::nullopt;
}

bool RequireClause(Generator& g, const a_using_info& clause, std::string_view statement) {
  if (clause.absent()) g.diagnostics.error(ERROR_NEED_HOSTLIST, statement);
  return !clause.absent();
}

// A cursor with a literal name makes no call until it is opened.
void Remember(Generator& g, const CursorHead& head, a_cursor_symbol cursor) {
  cursor.var_name = g.symbols.Keep(stringref(g, head.name));
  cursor.flags = head.flags;
  for (a_string_spec* operand : {&cursor.program.userid, &cursor.program.name}) {
    if (!operand->text.empty()) operand->text = g.symbols.Keep(operand->text);
  }
  if (!g.symbols.tab_add(g.symbols.Keep(head.name.text), std::move(cursor))) {
    g.diagnostics.error(ERROR_ALREADY_DEFINED, head.name.text);
  }
}

void Declare(Generator& g, const CursorHead& cursor, const a_statement_spec& statement,
             std::vector<a_hostvar_use> uses) {
  if (!cursor.name.is_variable()) {
    return Remember(
        g, cursor,
        {.program = statement.program, .statvar = statement.statvar, .uses = std::move(uses)});
  }
  const std::string_view name = stringref(g, cursor.name);
  const auto [owner, program, variable] = ArgumentsOf(g, statement);
  WriteCall(g, code::kDeclare, name, owner, program, variable, cursor.flags);
}

// The variables in the statement of a cursor, whose values each OPEN sends.
std::vector<a_hostvar_use> CursorInputs(Generator& g, const CursorHead& cursor,
                                        const StatementText& statement) {
  const BoundVariables variables = BindMentions(g, statement.mentions());
  if (cursor.name.is_variable() && !variables.input.absent())
    g.diagnostics.error(ERROR_NO_HOSTVARS);
  if (!variables.output.absent()) g.diagnostics.warning(WARNING_INTO_CLAUSE);
  return {variables.input.hvlist.begin(), variables.input.hvlist.end()};
}

void PrepareAndDeclare(Generator& g, const CursorHead& cursor, const StatementText& text,
                       Lifetime lifetime) {
  std::vector<a_hostvar_use> uses = CursorInputs(g, cursor, text);
  const a_statement_spec statement{pp_program(g), {}, &decl_statvar(g, {}, lifetime)};
  prepare_stmt(g, statement, {a_string_spec::Text(text.text()), cursor.flags}, kCursorStatement);
  Declare(g, cursor, statement, std::move(uses));
}

void pp_check_declare_updatability(Generator& g, uint32_t flags) {
  const uint32_t updatability = flags & cursor_flag::kUpdatability;
  if (g.settings.DefaultReadOnly && updatability != 0 && updatability != cursor_flag::kReadOnly) {
    g.diagnostics.error(ERROR_CURSOR_UPDATABILITY_CHANGED);
  }
}

void OpenDeclared(Generator& g, std::string_view name, const OpenClauses& clauses, uint32_t flags) {
  const a_cursor_symbol* const cursor = FindCursor(g, name);
  if (!cursor) return;
  a_using_info input = clauses.input;
  if (!cursor->uses.empty()) {
    if (!input.absent()) return g.diagnostics.error(ERROR_HOSTVARS_TWICE, name);
    input = {a_using_info::Source::kUsing, {}, cursor->uses};
  }

  OpenBlock(g);
  a_statement_spec statement{cursor->program, {}, cursor->statvar};
  if (cursor->stmt) statement.statvar = &decl_statvar(g, {}, Lifetime::kBlock);
  const std::string_view sqlda = pp_init_sqlda(g, Direction::kInput, input);
  if (cursor->stmt) {
    prepare_stmt(g, statement, {a_string_spec::Variable({cursor->stmt}), cursor->flags},
                 kCursorStatement);
  }
  verify_version_code(g);
  const auto [owner, program, variable] = ArgumentsOf(g, statement);
  g.output.emitcodeln(code::kOpen, cursor->var_name, owner, program, variable, sqlda,
                      integerref(g, clauses.block), integerref(g, clauses.isolation_level),
                      flags | cursor->flags);
  CloseBlock(g);
}

}  // namespace

void pp_declare_stmt(Generator& g, const CursorHead& cursor, const a_statement_spec& statement) {
  pp_check_declare_updatability(g, cursor.flags);
  if (RequirePrepared(g, statement)) Declare(g, cursor, statement, {});
}

void pp_declare_select(Generator& g, const CursorHead& cursor, const StatementText& query) {
  if (cursor.name.is_variable()) {
    OpenBlock(g);
    PrepareAndDeclare(g, cursor, query, Lifetime::kBlock);
    return g.output.emitcodeln(code::kCloseBlock);
  }
  std::vector<a_hostvar_use> uses = CursorInputs(g, cursor, query);
  const a_hostvar_symbol& text =
      g.symbols.Keep({stringref(g, a_string_spec::Text(query.text())), host::kCharPointer});
  Remember(g, cursor, {.program = pp_program(g), .stmt = &text, .uses = std::move(uses)});
}

void pp_declare_insert(Generator& g, const CursorHead& cursor, const StatementText& insert) {
  // With a variable for its name there are two calls, which an `if` must control together.
  const bool two_calls = cursor.name.is_variable();
  if (two_calls) OpenBlock(g);
  PrepareAndDeclare(g, cursor, insert, Lifetime::kStatic);
  if (two_calls) g.output.emitcodeln(code::kCloseBlock);
}

void pp_open(Generator& g, const a_string_spec& cursor, const OpenClauses& clauses) {
  const uint32_t flags = clauses.flags | (clauses.block.absent() ? 0 : cursor_flag::kBlockGiven) |
                         (clauses.isolation_level.absent() ? 0 : cursor_flag::kIsolationGiven);
  if (!cursor.is_variable()) return OpenDeclared(g, cursor.text, clauses, flags);

  OpenBlock(g);
  const std::string_view sqlda = pp_init_sqlda(g, Direction::kInput, clauses.input);
  verify_version_code(g);
  g.output.emitcodeln(code::kOpenByVariable, stringref(g, cursor), sqlda,
                      integerref(g, clauses.block), integerref(g, clauses.isolation_level), flags);
  CloseBlock(g);
}

void pp_fetch(Generator& g, const a_string_spec& cursor, const FetchPosition& position,
              const FetchClauses& clauses) {
  const auto name = CursorReference(g, cursor);
  if (!name) return;
  const uint32_t flags = clauses.flags | (clauses.block.absent() ? 0 : cursor_flag::kBlockGiven);
  OpenBlock(g);
  const std::string_view sqlda = pp_init_sqlda(g, Direction::kOutput, clauses.output);
  g.output.emitcodeln(clauses.rows.absent() ? code::kFetch : code::kFetchArray, *name,
                      position.orientation, integerref(g, position.offset), sqlda,
                      integerref(g, clauses.block), flags, integerref(g, clauses.rows));
  CloseBlock(g, Rows::kSought);
}

void pp_close(Generator& g, const a_string_spec& cursor) {
  if (const auto name = CursorReference(g, cursor)) WriteCall(g, code::kClose, *name);
}

void pp_resume(Generator& g, const a_string_spec& cursor) {
  if (const auto name = CursorReference(g, cursor)) WriteCall(g, code::kResume, *name);
}

void pp_put(Generator& g, const a_string_spec& cursor, const ClausePair& clauses,
            const a_string_spec& rows) {
  const auto name = CursorReference(g, cursor);
  if (!name || !RequireClause(g, clauses.first, "put") || !RequireDistinct(g, clauses)) return;
  // A clause that stands alone has the values, whichever word it begins with.
  const bool output_first =
      clauses.first.source == a_using_info::Source::kInto && !clauses.second.absent();
  OpenBlock(g);
  const SqldaPair sqldas = output_first ? pp_init_sqldas(g, clauses.second, clauses.first)
                                        : pp_init_sqldas(g, clauses.first, clauses.second);
  g.output.emitcodeln(rows.absent() ? code::kPut : code::kPutArray, *name, sqldas.input,
                      sqldas.output, integerref(g, rows));
  CloseBlock(g);
}

void pp_update_cursor(Generator& g, const a_string_spec& cursor, const a_using_info& values) {
  const auto name = CursorReference(g, cursor);
  if (!name || !RequireClause(g, values, "update cursor")) return;
  OpenBlock(g);
  const std::string_view sqlda = pp_init_sqlda(g, Direction::kInput, values);
  g.output.emitcodeln(code::kUpdate, *name, sqlda);
  CloseBlock(g);
}

void pp_delete_cursor(Generator& g, const a_string_spec& cursor, const OwnedName& table) {
  const auto name = CursorReference(g, cursor);
  if (!name) return;
  const std::string_view owner = stringref(g, table.userid);
  WriteCall(g, code::kDelete, *name, owner, stringref(g, table.name));
}

void pp_getdata(Generator& g, const a_string_spec& cursor, const ValuePiece& piece,
                const a_using_info& output) {
  const auto name = CursorReference(g, cursor);
  if (!name || !RequireClause(g, output, "get data")) return;
  OpenBlock(g);
  const std::string_view sqlda = pp_init_sqlda(g, Direction::kOutput, output);
  g.output.emitcodeln(code::kGetData, *name, integerref(g, piece.column),
                      integerref(g, piece.offset), sqlda, piece.with_textptr);
  CloseBlock(g, Rows::kSought);
}

void pp_explain(Generator& g, const a_string_spec& cursor, const a_using_info& output) {
  const auto name = CursorReference(g, cursor);
  if (!name || !RequireClause(g, output, "explain")) return;
  OpenBlock(g);
  const std::string_view sqlda = pp_init_sqlda(g, Direction::kOutput, output);
  g.output.emitcodeln(code::kExplain, *name, kExplainLevel, sqlda);
  CloseBlock(g);
}

}  // namespace admintool::esqlprep
