/*
 * Parses an expression that stands alone and evaluates it in a frame, without SQLite where
 * possible. Evaluate walks a tree of values, variables, casts and plain functions itself; any
 * other expression becomes a query with a single item, whose plan is obtained through plan_ and
 * run. Test and EvaluateText build on Evaluate and give nullopt for null.
 */
#include "dbserver/query/formula.h"

#include <algorithm>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/query/translate.h"
#include "dbserver/sql/parser.h"
#include "dbserver/values/text_rules.h"

namespace dbserver {
namespace {

using Kind = Expr::Kind;

// Whether it is only values, variables, casts and plain functions, which need no help from SQLite.
bool IsDirect(const Expr& expr, const Registry& registry) {
  switch (expr.kind) {
    case Kind::kLiteral:
    case Kind::kMarker:
    case Kind::kName:
      return true;
    case Kind::kCall:
      // An unregistered name or a DISTINCT argument sends the whole expression through a plan,
      // even if it is nested deep inside.
      if (registry.FindFunction(expr.name) == nullptr || expr.distinct) return false;
      [[fallthrough]];
    case Kind::kCast:
      return std::ranges::all_of(expr.args,
                                 [&](const Expr& arg) { return IsDirect(arg, registry); });
    default:
      return false;
  }
}

// Call it only on a tree that IsDirect accepts: whatever is neither a value, a name nor a cast is
// taken for a call, and its function is dereferenced unchecked.
Result<Value> EvaluateDirectly(const Expr& expr, Frame& frame) {
  if (expr.kind == Kind::kLiteral) return expr.value;
  if (expr.kind == Kind::kMarker) return *TRY(frame.Input(expr.marker));
  if (expr.kind == Kind::kName) {
    if (const VariableRef variable = frame.FindVariable(expr)) return *variable.value;
    return Fail(Code::kColumnNotFound, "There is no column or variable '", expr.name, "'.");
  }
  Row arguments;
  for (const Expr& arg : expr.args) arguments.push_back(TRY(EvaluateDirectly(arg, frame)));
  if (expr.kind == Kind::kCast) {
    TRY(frame.session.caster().Cast(arguments[0], expr.type));
    return std::move(arguments[0]);
  }
  const Function& function = *frame.session.engine().registry().FindFunction(expr.name);
  TRY(CheckArgumentCount(function, expr.name, arguments.size()));
  return Invoke(frame, function, arguments);
}

}  // namespace

Result<Formula> Formula::Parse(Session& session, std::string_view text) {
  Parser parser(text, session.engine().registry(), session.text().lead_bytes());
  Expr expr = parser.Expression();
  // Text left over after a complete expression is an error too, and is reported through the same
  // status.
  if (!parser.AtEnd()) parser.RejectHere();
  TRY(parser.status());
  return Formula(std::move(expr));
}

Result<Plan> Formula::Translate(Frame& frame) const {
  Query query;
  query.selects.emplace_back().items.push_back({expr_});
  return TranslateQuery(frame, query);
}

// Translates even what Evaluate would compute directly, and neither runs the plan nor keeps it in
// plan_.
Status Formula::Check(Frame& frame) const { return Translate(frame).status(); }

Result<Value> Formula::Evaluate(Frame& frame) const {
  if (IsDirect(expr_, frame.session.engine().registry())) return EvaluateDirectly(expr_, frame);
  const auto plan = TRY(plan_.Get(frame, [&] { return Translate(frame); }));
  Value result;
  TRY(RunPlan(frame, *plan, [&](Row& row) {
    result = std::move(row[0]);
    return Status();
  }));
  return result;
}

// Three outcomes: null is unknown (nullopt), 0 is false, and any other integer, such as -1, is
// true. Values of other families are refused, not converted.
Result<std::optional<bool>> Formula::Test(Frame& frame) const {
  const Value value = TRY(Evaluate(frame));
  if (value.is_null()) return std::nullopt;
  if (value.family() == Family::kInteger) return value.integer() != 0;
  return Fail(Code::kSyntax, "Syntax error: a value stands where a condition belongs.");
}

Result<std::optional<std::string>> Formula::EvaluateText(Frame& frame) const {
  Value value = TRY(Evaluate(frame));
  if (value.is_null()) return std::nullopt;
  TRY(frame.session.caster().ToDomain(value, Domain::kLongVarchar));
  return std::move(value.mutable_bytes());
}

}  // namespace dbserver
