// Calls within calls, such as a long sum or functions of functions, as one call of SQLite. Its
// parser takes only some twenty calls within each other, far fewer than a statement may nest.
//
// The tree's function makes each step as its own call would: it converts each result to the
// step's type and into the form in which SQLite would hand it on.
#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/query/stored_form.h"
#include "dbserver/query/translator.h"

namespace dbserver {
namespace {

constexpr size_t kMaxTreeHeight = 100;
constexpr size_t kMaxTreeLeaves = 100;  // SQLite takes at most 127 arguments

struct Step {
  std::shared_ptr<const Function> function;
  std::vector<int> inputs;  // a leaf, or ~n for the result of step n
  Type result_type;
};

Result<Value> RunSteps(Frame& frame, std::span<const Step> steps, Arguments leaves) {
  std::vector<Value> results;
  results.reserve(steps.size());
  for (const Step& step : steps) {
    Row arguments;
    for (const int input : step.inputs) {
      if (input >= 0) {
        arguments.push_back(leaves[input]);
      } else {
        arguments.push_back(std::move(results[~input]));  // each result has one use
      }
    }
    Value value = TRY(Invoke(frame, *step.function, arguments));
    TRY(frame.session.caster().ToDomain(value, step.result_type.domain));
    Restore(value, step.result_type);
    results.push_back(std::move(value));
  }
  return std::move(results.back());
}

}  // namespace

struct Translator::CallTreeParts {
  std::vector<Term> leaves;
  std::vector<Step> steps;
  bool stable = true;
};

bool Translator::NestsCalls(const Expr& call, size_t levels) const {
  return levels <= 1 || std::ranges::any_of(call.args, [&](const Expr& arg) {
           return IsPlainCall(arg) && NestsCalls(arg, levels - 1);
         });
}

Term Translator::CallTree(const Expr& root) {
  CallTreeCuts cuts;
  PlanCallTree(root, cuts);
  CallTreeParts tree;
  AddToCallTree(root, cuts, tree);
  if (!ok()) return {};

  const Type type = tree.steps.back().result_type;
  auto steps = std::make_shared<const std::vector<Step>>(std::move(tree.steps));
  Function whole{
      .parameters = {Domain::kUnknown},
      .variadic = true,
      .result = Returns(type),
      .takes_null = true,
      .stable = tree.stable,
      .body = [steps](Frame& frame, Arguments leaves) { return RunSteps(frame, *steps, leaves); }};
  return Apply(std::make_shared<const Function>(std::move(whole)), std::move(tree.leaves));
}

// The calls below that would make the tree too high, or give it too many leaves, become trees of
// their own: the largest first, so that few do.
CallTreeShape Translator::PlanCallTree(const Expr& call, CallTreeCuts& cuts) const {
  CallTreeShape shape;
  std::vector<std::pair<CallTreeShape, const Expr*>> inner;
  for (const Expr& arg : call.args) {
    const CallTreeShape below = IsPlainCall(arg) ? PlanCallTree(arg, cuts) : CallTreeShape();
    if (!IsPlainCall(arg) || below.height >= kMaxTreeHeight) {
      if (IsPlainCall(arg)) cuts.insert(&arg);
      ++shape.leaves;
    } else {
      inner.emplace_back(below, &arg);
    }
  }
  std::ranges::sort(inner, std::greater{}, [](const auto& entry) { return entry.first.leaves; });
  for (const auto& [below, arg] : inner) shape.leaves += below.leaves;
  for (const auto& [below, arg] : inner) {
    if (shape.leaves > kMaxTreeLeaves) {
      cuts.insert(arg);
      shape.leaves -= below.leaves - 1;
    } else {
      shape.height = std::max(shape.height, below.height + 1);
    }
  }
  return shape;
}

// Gives the input that stands for `expr`.
int Translator::AddToCallTree(const Expr& expr, const CallTreeCuts& cuts, CallTreeParts& tree) {
  if (!IsPlainCall(expr) || cuts.contains(&expr)) {
    tree.leaves.push_back(Translate(expr));
    return static_cast<int>(tree.leaves.size() - 1);
  }
  const Function* found = session_.engine().registry().FindFunction(expr.name);
  Reject(CheckArgumentCount(*found, expr.name, expr.args.size()));
  Step step;
  std::vector<Type> types;
  for (const Expr& arg : expr.args) {
    const int input = AddToCallTree(arg, cuts, tree);
    step.inputs.push_back(input);
    types.push_back(input >= 0 ? tree.leaves[input].type : tree.steps[~input].result_type);
  }
  // The registry outlives every plan, so the pointer owns nothing.
  step.function = std::shared_ptr<const Function>(std::shared_ptr<void>(), found);
  step.result_type = found->result(types);
  tree.stable = tree.stable && found->stable;
  tree.steps.push_back(std::move(step));
  return ~static_cast<int>(tree.steps.size() - 1);
}

}  // namespace dbserver
