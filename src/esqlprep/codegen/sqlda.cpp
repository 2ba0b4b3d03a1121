/*
 * Writes the C code that declares descriptors and points their entries at host variables.
 * pp_init_sqlda_data chooses the descriptor's expression and declares it where needed, then
 * pp_init_sqlda_code emits the assignments that fill it. The Sqldas setting decides the split:
 * kStatic puts types and lengths into a static initializer, kLocal declares the descriptor inside
 * the statement's block, and kShared reuses one descriptor per slot. In shared mode g.sqlda1 and
 * g.sqlda2 collect the largest size seen, so pp_define_sqlda must run after the last statement.
 */
#include "esqlprep/codegen/sqlda.h"

#include <algorithm>

#include "esqlprep/codegen/operands.h"

namespace admintool::esqlprep {
namespace {

using namespace host;

// `write_entry` writes the initializer of the entry whose index it gets.
template <typename WriteEntry>
void DeclareStatic(Generator& g, std::string_view name, size_t size, WriteEntry write_entry) {
  g.output.emitdecls(code::kSqldaType, "static ", size, name);
  g.output.emitdecls(code::kSqldaHead, size, size, size);
  g.output.emitdecls(code::kSqldaEntriesBegin);
  for (size_t index = 0; index < size; ++index) {
    // Written before each entry but the first, so that no separator trails after the last one.
    if (index > 0) g.output.emitdecls(code::kSqldaEntrySeparator);
    write_entry(index);
  }
  g.output.emitdecls(code::kSqldaEntriesEnd);
  g.output.emitdecls(code::kSqldaEnd);
}

std::string_view TypeOf(Generator& g, const a_hostvar_use& use) {
  return map_hosttype(g, *use.sym, use.indicator != nullptr);
}

std::string_view pp_init_sqlda_data(Generator& g, an_sqlda_desc& slot, const a_using_info& clause) {
  if (clause.absent()) return kNoSqlda;
  if (clause.names_descriptor()) return clause.sqlda;

  const size_t size = clause.hvlist.size();
  // In shared mode nothing is declared here; the slot just remembers its largest clause. Clauses
  // of 2, 5 and 3 variables leave max_size at 5.
  slot.max_size = std::max(slot.max_size, size);
  const SqldaMode mode = g.settings.Sqldas;
  const std::string_view name = mode == SqldaMode::kShared ? slot.dynname : unique_hostvarname(g);
  if (mode == SqldaMode::kStatic) {
    DeclareStatic(g, name, size, [&](size_t index) {
      const a_hostvar_use& use = clause.hvlist[index];
      g.output.emitdecls(code::kSqldaEntry, TypeOf(g, use), use.sym->hostlen);
    });
  } else if (mode == SqldaMode::kLocal) {
    // The entries are zeroed, the first one in so many words, so that no compiler warns of
    // missing initializers.
    g.output.emitcodeln(code::kSqldaType, "\t", size, name);
    g.output.emitcode(code::kSqldaHead, size, size, size);
    g.output.emitcode(code::kSqldaEntriesBegin);
    g.output.emitcode(code::kSqldaEntry, "0", 0);
    g.output.emitcode(code::kSqldaEntriesEnd);
    g.output.emitcode(code::kSqldaEnd);
  }
  return g.arena.Join({"((SQLDA *)&", name, ")"});
}

// The other types tell the length of an input value themselves.
bool NeedsLengthOnInput(a_host_type type) {
  const a_host_type base = Base(type);
  return base == kString || base == kFixchar || base == kDecimal || base == kNstring ||
         base == kNfixchar;
}

void pp_sqlda_code_var(Generator& g, Direction direction, std::string_view sqlda, size_t index,
                       const a_hostvar_use& use) {
  const a_hostvar_symbol& variable = *use.sym;
  const bool initialized = g.settings.Sqldas == SqldaMode::kStatic;
  // A static descriptor has type and length in its initializer already. In the other modes they
  // are assigned here, and an output entry gets its length whatever its type.
  if (!initialized) {
    g.output.emitcodeln(code::kEntryType, sqlda, index, TypeOf(g, use));
    if (direction == Direction::kOutput || NeedsLengthOnInput(variable.hosttype)) {
      g.output.emitcodeln(code::kEntryLength, sqlda, index, variable.hostlen);
    }
  }
  // C does not let a static initializer take the address of an automatic variable, so the data
  // pointer is assigned at run time in all modes.
  g.output.emitcodeln(code::kEntryData, sqlda, index, ptrstr(variable.hosttype), variable.name);
  if (use.indicator) {
    g.output.emitcodeln(code::kEntryIndicator, sqlda, index, ptrstr(use.indicator->hosttype),
                        use.indicator->name);
  } else if (!initialized) {
    // A shared descriptor may still hold the indicator of an earlier statement, so the lack of one
    // has to be written out.
    g.output.emitcodeln(code::kEntryIndicator, sqlda, index, "", "SQLNULL");
  }
}

void pp_init_sqlda_code(Generator& g, Direction direction, std::string_view sqlda,
                        const a_using_info& clause) {
  const size_t size = clause.hvlist.size();
  // A shared descriptor is as large as the largest clause, so each statement sets its own size: 2
  // variables in a descriptor of 5 entries put 2 into both fields. An absent clause or a named
  // descriptor lists no variables and gets no code.
  if (size > 0 && g.settings.Sqldas == SqldaMode::kShared) {
    g.output.emitcodeln(code::kSqldaCapacity, sqlda, size);
    g.output.emitcodeln(code::kSqldaCount, sqlda, size);
  }
  for (size_t index = 0; index < size; ++index) {
    pp_sqlda_code_var(g, direction, sqlda, index, clause.hvlist[index]);
  }
}

}  // namespace

std::string_view pp_init_sqlda(Generator& g, Direction direction, const a_using_info& clause) {
  const std::string_view sqlda = pp_init_sqlda_data(g, g.sqlda1, clause);
  pp_init_sqlda_code(g, direction, sqlda, clause);
  return sqlda;
}

SqldaPair pp_init_sqldas(Generator& g, const a_using_info& input, const a_using_info& output) {
  // Each side has its own slot; with a single one, shared mode would write the output entries over
  // the input entries.
  const SqldaPair sqldas{pp_init_sqlda_data(g, g.sqlda1, input),
                         pp_init_sqlda_data(g, g.sqlda2, output)};
  pp_init_sqlda_code(g, Direction::kInput, sqldas.input, input);
  pp_init_sqlda_code(g, Direction::kOutput, sqldas.output, output);
  return sqldas;
}

std::string_view pp_init_sqlda_string(Generator& g, const a_string_spec& operand) {
  a_hostvar_use use = operand.use;
  // A literal or absent text is dressed up as a variable whose name is the expression from
  // stringref. The extra byte is the terminating null: a text sent as abc has length 4, an absent
  // one 0.
  if (!operand.is_variable()) {
    const auto length =
        static_cast<int32_t>(operand.absent() ? 0 : TextToSend(g, operand.text).size() + 1);
    use.sym = g.arena.Make(a_hostvar_symbol{stringref(g, operand), kCharPointer, length});
  }
  // The span points at the local variable, which works because pp_init_sqlda has finished with the
  // clause when it returns.
  return pp_init_sqlda(g, Direction::kInput, {a_using_info::Source::kUsing, {}, {&use, 1}});
}

void pp_define_sqlda(Generator& g, const an_sqlda_desc& shared) {
  // Zero means that no clause listed host variables in this slot, so no generated code refers to
  // the descriptor.
  if (shared.max_size == 0) return;
  DeclareStatic(g, shared.dynname, shared.max_size,
                [&](size_t) { g.output.emitdecls(code::kSqldaEntry, "0", 0); });
}

}  // namespace admintool::esqlprep
