/*
 * Runs statements at one level of execution and finds the variables and inputs they name. A list
 * runs through the single-statement Run, which first resets the fields that describe the running
 * statement. Variables are handed out as pointers to where they live, and Assign writes through
 * them.
 */
#include "dbserver/engine/frame.h"

#include "dbserver/engine/session.h"
#include "dbserver/engine/statement.h"
#include "dbserver/sql/tokenizer.h"
#include "dbserver/txn/transaction.h"

namespace dbserver {

Status Frame::Run(const Statement& next) {
  TRY(session.transaction().CheckInterrupt());
  TRY(session.Refresh());
  statement = &next;
  warning = Code::kOk;
  row_count = 0;
  return session.Nest([&] { return next.Execute(*this); });
}

Status Frame::Run(const std::vector<StatementPtr>& statements) {
  for (const StatementPtr& next : statements) {
    TRY(Run(*next));
    // The jump stays set and the status is OK, so the caller has to look at `jump` to act on it.
    if (jump != Jump::kNone) break;
  }
  return {};
}

VariableRef Frame::FindVariable(const Expr& reference) {
  if (reference.kind != Expr::Kind::kName) return {};
  const bool bare = reference.qualifier.name.empty();
  // Searched from the back, so an inner variable hides an outer one of the same name. A qualified
  // name skips the locals.
  for (auto local = locals.rbegin(); bare && local != locals.rend(); ++local) {
    if (SameName(local->name, reference.name)) return {&local->value, local->type};
  }
  for (const NamedRow& named : rows) {
    if (!SameName(named.alias, reference.qualifier.name)) continue;
    if (const std::optional<size_t> position = named.table->FindColumn(reference.name)) {
      return {&(*named.row)[*position], named.table->columns[*position].type};
    }
  }
  const auto found = session.variables.find(FoldName(reference.name));
  if (!bare || found == session.variables.end()) return {};
  return {&found->second.value, found->second.type};
}

Result<VariableRef> Frame::GetVariable(const Expr& reference) {
  if (const VariableRef variable = FindVariable(reference)) return variable;
  return Fail(Code::kVariableNotFound, "There is no variable '", reference.name, "'.");
}

Status Frame::Assign(const VariableRef& variable, Value value) {
  // Converted before it is stored, so a failed conversion leaves the variable as it was.
  TRY(session.caster().Assign(value, variable.type));
  *variable.value = std::move(value);
  return {};
}

Result<const Value*> Frame::Input(uint32_t marker) const {
  if (marker < inputs.size()) return &inputs[marker];
  return Fail(Code::kNotEnoughValues, "No value was given for marker ", marker + 1, '.');
}

void Frame::CountRows(int64_t count) {
  // The session's copy outlives the reset in Run.
  row_count = session.last_row_count = count;
  warning = count == 0 ? Code::kNotFound : Code::kOk;
}

}  // namespace dbserver
