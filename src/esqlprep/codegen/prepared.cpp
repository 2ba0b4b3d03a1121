/*
 * Writes the C calls for statements that are prepared at run time. Such a statement is identified
 * by a number in a C variable; for a named statement, that variable is looked up as __SQL_ plus
 * the name. The pp_statement_spec functions build a spec, pp_prepare declares a missing variable
 * and records the name, and the functions that use the statement later go through RequirePrepared
 * before they write anything. ArgumentsOf then turns the spec into call arguments, so the spec
 * must have its statvar by that point.
 */
#include "esqlprep/codegen/prepared.h"

#include <sqldef.h>

#include "esqlprep/codegen/declarations.h"
#include "esqlprep/codegen/operands.h"
#include "esqlprep/codegen/sqlda.h"
#include "esqlprep/codegen/statement.h"

namespace admintool::esqlprep {
namespace {

// The last argument of the calls that describe user types.
constexpr int kWithUserTypes = 1;

// The variable that holds the number of a named statement.
std::string_view PrefixName(Generator& g, std::string_view name) {
  return g.arena.Join({"__SQL_", name});
}

const a_statement_spec* MakeSpec(Generator& g, const a_statement_spec& statement) {
  if (const a_hostvar_symbol* const variable = statement.statvar) {
    // The unsigned flag is masked off, so signed and unsigned short integers both pass. A variable
    // of another type is reported, but the spec is still made and the caller gets it either way.
    Require(g, *variable, (variable->hosttype & ~host::kUnsigned) == host::kShortInteger,
            ERROR_STATEMENT_VAR);
  }
  return g.arena.Make(statement);
}

// A clause that is absent fails here, and so does one that lists host variables, since
// names_descriptor wants a clause with an empty variable list.
bool RequireDescriptor(Generator& g, const DescribeRequest& request) {
  if (!request.target.names_descriptor()) g.diagnostics.error(ERROR_DESCRIBE_NO_SQLDA);
  return request.target.names_descriptor();
}

// One call serves statements and cursors, and the side that is not described is passed as NULL.
// For a statement the prefix is "&", so its variable goes by address; for a cursor it is empty, as
// "&NULL" would not compile.
void pp_describe_names(Generator& g, const StatementArguments& statement, std::string_view prefix,
                       std::string_view cursor, const DescribeRequest& request) {
  WriteCall(g, request.user_types ? code::kDescribeUserTypesNames : code::kDescribeNames,
            statement.owner, statement.program, prefix, statement.variable, cursor,
            request.target.sqlda, request.type, request.names, kWithUserTypes);
}

}  // namespace

a_ppprogram pp_program(Generator& g) {
  // The symbol is cached in the generator, so the name is declared once however many statements
  // fall back on it.
  if (!g.ProgNameSym) {
    g.output.emitdecls(code::kProgramName, EscapeForC(g.settings.ProgName));
    g.ProgNameSym =
        &DeclareVariable(g, {"__SQL_ProgName", host::kCharPointer, g.settings.MaxCharHostVar});
  }
  return {.name = a_string_spec::Variable({g.ProgNameSym})};
}

const a_statement_spec* pp_statement_spec(Generator& g, std::string_view name) {
  // The lookup gives null if no such variable is declared, and pp_prepare takes that null as its
  // cue to declare one. For a statement S1 the key is __SQL_S1.
  return MakeSpec(
      g, {pp_program(g), name, g.symbols.tab_lookup<a_hostvar_symbol>(PrefixName(g, name))});
}

const a_statement_spec* pp_statement_spec(Generator& g, const a_hostvar_symbol& variable,
                                          const a_ppprogram& program) {
  // The empty name marks a statement that is known by its variable alone; RequirePrepared and
  // pp_prepare both test for it.
  return MakeSpec(g, {program, {}, &variable});
}

bool RequirePrepared(Generator& g, const a_statement_spec& statement, an_error_string missing) {
  // With a name, the variable alone does not suffice: pp_prepare must also have added the
  // statement's entry. Without a name there is no entry, so the variable is enough. The check
  // follows the order in which statements are processed, not the flow of the generated program.
  const bool prepared =
      statement.statvar &&
      (statement.statname.empty() || g.symbols.tab_lookup<a_statement_symbol>(statement.statname));
  if (!prepared) g.diagnostics.error(missing, statement.statname);
  return prepared;
}

// Dereferences statvar, so it may be called only after RequirePrepared has succeeded or, as in
// pp_prepare, once the variable is declared.
StatementArguments ArgumentsOf(Generator& g, const a_statement_spec& statement) {
  return {stringref(g, statement.program.userid), stringref(g, statement.program.name),
          statement.statvar->name};
}

void pp_prepare(Generator& g, a_statement_spec statement, const Preparation& preparation) {
  const std::string_view name = statement.statname;
  if (!statement.statvar)
    statement.statvar = &decl_statvar(g, PrefixName(g, name), Lifetime::kStatic);
  if (name.empty()) return prepare_stmt(g, statement, preparation, kNumberedStatement);

  // The table stores a view as its key, hence the copy made by Keep. A second PREPARE of the same
  // name is reported, yet its code is still written.
  if (!g.symbols.tab_add(g.symbols.Keep(name), a_statement_symbol{})) {
    g.diagnostics.error(ERROR_ALREADY_DEFINED, name);
  }
  if (!preparation.text.is_variable() && g.settings.Sqldas == SqldaMode::kLocal) {
    g.diagnostics.warning(WARNING_STATIC_STATEMENT, name);
  }
  prepare_stmt(g, statement, preparation, kNamedStatement);
}

void prepare_stmt(Generator& g, const a_statement_spec& statement, const Preparation& preparation,
                  a_ppstat_type type) {
  const DescribeRequest& describe = preparation.describe;
  const bool says_nothing = (preparation.flags & cursor_flag::kUpdatability) == 0;
  const uint32_t flags =
      g.settings.DefaultReadOnly && says_nothing ? cursor_flag::kReadOnly : preparation.flags;

  // The order matters: the descriptors' declarations open the block, the version check is a
  // statement and so follows them, and stringref must have set the suffix before it is
  // dereferenced.
  OpenBlock(g);
  const SqldaPair sqldas = pp_init_sqldas(g, {}, describe.target);
  CallSuffix suffix;
  const std::string_view text = stringref(g, preparation.text, &suffix);
  verify_version_code(g);
  const auto [owner, program, variable] = ArgumentsOf(g, statement);
  // One argument carries two values, the describe request times SQL_PREPARE_DESCRIBE plus the
  // statement type. With kAll (3) and kNamedStatement (1) it is 3 * SQL_PREPARE_DESCRIBE + 1; with
  // no request it is just 1.
  g.output.emitcodeln(preparation.with_execute ? code::kPrepareAndExecute : code::kPrepare, *suffix,
                      owner, program, variable, text, sqldas.input, sqldas.output,
                      describe.type * SQL_PREPARE_DESCRIBE + type, describe.names, flags);
  CloseBlock(g);
}

bool RequireDistinct(Generator& g, const ClausePair& clauses) {
  // No clause at all passes, and so does a single one. USING twice or INTO twice is reported.
  const bool distinct = clauses.second.absent() || clauses.first.source != clauses.second.source;
  if (!distinct) g.diagnostics.error(ERROR_TWO_SQLDAS);
  return distinct;
}

void pp_execute(Generator& g, const a_statement_spec& statement, const ClausePair& clauses,
                const a_string_spec& rows) {
  // Both checks come before OpenBlock, so a rejected statement leaves no half-written block
  // behind.
  if (!RequirePrepared(g, statement) || !RequireDistinct(g, clauses)) return;
  OpenBlock(g);
  // The clauses come in the order written, but pp_init_sqldas wants the input first. INTO followed
  // by USING is therefore swapped, while USING alone goes through with an absent output.
  const SqldaPair sqldas = clauses.first.source == a_using_info::Source::kInto
                               ? pp_init_sqldas(g, clauses.second, clauses.first)
                               : pp_init_sqldas(g, clauses.first, clauses.second);
  const auto [owner, program, variable] = ArgumentsOf(g, statement);
  g.output.emitcodeln(rows.absent() ? code::kExecute : code::kExecuteArray, owner, program,
                      variable, sqldas.input, sqldas.output, integerref(g, rows));
  CloseBlock(g, Rows::kSought);
}

// Nothing is removed from the symbol table, so the name still counts as prepared afterwards, and a
// further PREPARE of it is reported as a duplicate.
void pp_dropstmt(Generator& g, const a_statement_spec& statement) {
  if (!RequirePrepared(g, statement, ERROR_UNKNOWN_STAT)) return;
  const auto [owner, program, variable] = ArgumentsOf(g, statement);
  WriteCall(g, code::kDropStatement, owner, program, variable);
}

void pp_describe(Generator& g, const a_statement_spec& statement, const DescribeRequest& request) {
  if (!RequirePrepared(g, statement) || !RequireDescriptor(g, request)) return;
  const StatementArguments arguments = ArgumentsOf(g, statement);
  if (request.type & DescribeRequest::kLongNames) {
    return pp_describe_names(g, arguments, "&", "NULL", request);
  }
  WriteCall(g, request.user_types ? code::kDescribeUserTypes : code::kDescribe, arguments.owner,
            arguments.program, arguments.variable, request.target.sqlda, request.type,
            kWithUserTypes);
}

void pp_describe_cursor(Generator& g, const a_string_spec& cursor, const DescribeRequest& request) {
  // A cursor is accepted here only if a host variable names it; a literal name is reported and no
  // call is written.
  if (!cursor.is_variable()) return g.diagnostics.error(ERROR_CURSOR_NAME_DYNAMIC, cursor.text);
  if (!RequireDescriptor(g, request)) return;
  const std::string_view name = stringref(g, cursor);
  if (request.type & DescribeRequest::kLongNames) {
    return pp_describe_names(g, {"NULL", "NULL", "NULL"}, "", name, request);
  }
  WriteCall(g, request.user_types ? code::kDescribeUserTypesCursor : code::kDescribeCursor, name,
            request.target.sqlda, request.type, kWithUserTypes);
}

}  // namespace admintool::esqlprep
