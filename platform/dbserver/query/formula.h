// An expression or a condition outside a query.
#pragma once

#include <string_view>

#include "dbserver/query/plan.h"

namespace dbserver {

// Its names are the frame's variables and named rows. Belongs to one session.
class Formula {
 public:
  explicit Formula(Expr expr) : expr_(std::move(expr)) {}
  static Result<Formula> Parse(Session& session, std::string_view text);

  const Expr& expr() const { return expr_; }

  Result<Value> Evaluate(Frame& frame) const;
  // No value if the condition is unknown.
  Result<std::optional<bool>> Test(Frame& frame) const;
  // The value as text; none for NULL.
  Result<std::optional<std::string>> EvaluateText(Frame& frame) const;

  // Fails if a name is unknown or a type does not fit, without evaluating anything.
  Status Check(Frame& frame) const;

 private:
  Result<Plan> Translate(Frame& frame) const;

  Expr expr_;
  PlanCache plan_;
};

}  // namespace dbserver
