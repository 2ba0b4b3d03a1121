// CALL, EXECUTE and EXECUTE IMMEDIATE.
#include <algorithm>
#include <utility>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/query/formula.h"
#include "dbserver/sql/parser.h"
#include "dbserver/statements/statements.h"

namespace dbserver {
namespace {

using Matches = std::vector<const Expr*>;

// Runs a stored procedure or a batch of SQL text within the frame of the statement that asks for
// it. A call parses its name and arguments once; each execution looks the procedure up, pairs its
// parameters with the arguments, evaluates the inputs, runs it, and hands the final values to the
// client or to variables. The pairs are indexed by parameter, with null where a parameter got no
// argument. Both ways of running replace frame.inputs for a time and must put the old span back,
// on failure too.
bool IsMarker(const Expr* argument) {
  return argument != nullptr && argument->kind == Expr::Kind::kMarker;
}

// Whether the parameter's final value is for the client.
bool GoesToClient(const Parameter& parameter, const Expr* argument) {
  // A variable takes the value itself, so a name never sends it to the client. For an INOUT
  // parameter a constant is mere input, and its final value is dropped.
  if (!parameter.out || argument == nullptr || argument->kind == Expr::Kind::kName) return false;
  return IsMarker(argument) || !parameter.in;
}

class Call final : public Statement {
 public:
  explicit Call(Parser& parser) : name_(parser.Qualified()) {
    const bool bracketed = parser.Accept("(");
    // Without brackets the call may end right after its name, as in IF x THEN CALL p ELSE, so the
    // words that can follow it there mean that it has no arguments.
    const bool none =
        bracketed ? parser.Sees(")")
                  : parser.AtEnd() || parser.Sees(";") || parser.Sees("end") || parser.Sees("else");
    if (!none) arguments_ = parser.Arguments();
    if (bracketed) parser.Expect(")");
    marker_count_ = parser.markers().size();
  }

  Status Execute(Frame& frame) const override {
    const auto procedure = TRY(frame.session.catalog().GetProcedure(name_, frame.user));
    const std::vector<Parameter>& parameters = procedure->parameters;
    const Matches matches = TRY(MatchArguments(*procedure, arguments_));
    Row finals = TRY(
        CallProcedure(frame, *procedure, TRY(Evaluate(frame, parameters, matches)), frame.results));

    // Outputs are appended in the order of the parameters, which is also the order in which
    // Describe lists their columns.
    frame.outputs.clear();
    for (size_t i = 0; i < parameters.size(); ++i) {
      if (GoesToClient(parameters[i], matches[i])) {
        frame.outputs.push_back(std::move(finals[i]));
      } else if (parameters[i].out && matches[i] && matches[i]->kind == Expr::Kind::kName) {
        TRY(frame.Assign(TRY(frame.GetVariable(*matches[i])), std::move(finals[i])));
      }
    }
    return {};
  }

  Status Describe(Frame& frame, Description& description) const override {
    const auto procedure = TRY(frame.session.catalog().GetProcedure(name_, frame.user));
    const Matches matches = TRY(MatchArguments(*procedure, arguments_));
    std::vector<Column> returned;
    for (size_t i = 0; i < matches.size(); ++i) {
      const Parameter& parameter = procedure->parameters[i];
      if (IsMarker(matches[i]) && matches[i]->marker < description.inputs.size()) {
        description.inputs[matches[i]->marker].type = parameter.type;
      }
      if (GoesToClient(parameter, matches[i])) returned.push_back({parameter.name, parameter.type});
    }
    // An earlier statement has already given the columns, but the types of this call's markers
    // were still worth filling in above.
    if (!description.outputs.empty()) return {};
    // What the procedure creates for itself is not there yet; its cursor will know the columns.
    Result<std::vector<Column>> result = DescribeResult(frame.session, *procedure);
    // A failed or empty description is no error here: the returned parameters serve as the columns
    // instead.
    description.outputs = result.ok() && !result->empty() ? result.Take() : returned;
    return {};
  }

 private:
  Result<std::vector<std::optional<Value>>> Evaluate(Frame& frame,
                                                     const std::vector<Parameter>& parameters,
                                                     const Matches& matches) const {
    // Must live until the evaluation ends, since frame.inputs only views it.
    const Row completed = WithOutMarkers(frame.inputs, parameters, matches);
    const std::span<const Value> inputs = frame.inputs;
    if (!completed.empty()) frame.inputs = completed;
    std::vector<std::optional<Value>> values(parameters.size());
    Status status;
    for (size_t i = 0; i < parameters.size() && status.ok(); ++i) {
      // Left without a value, which differs from a NULL that was passed.
      if (matches[i] == nullptr || !parameters[i].in) continue;
      Result<Value> value = Formula(*matches[i]).Evaluate(frame);
      status = value.status();
      if (value.ok()) values[i] = value.Take();
    }
    // Comes before the TRY, whose early return would leave the frame viewing a row that is gone.
    frame.inputs = inputs;
    TRY(status);
    return values;
  }

  // A client may leave out the values of the markers that stand for OUT parameters. Then this gives
  // the inputs with NULLs in those places, and otherwise nothing.
  Row WithOutMarkers(std::span<const Value> inputs, const std::vector<Parameter>& parameters,
                     const Matches& matches) const {
    if (inputs.size() >= marker_count_) return {};
    std::vector<bool> is_out(marker_count_);
    for (size_t i = 0; i < parameters.size(); ++i) {
      if (IsMarker(matches[i]) && !parameters[i].in) is_out[matches[i]->marker] = true;
    }
    // Exactly one value is needed for each marker that is not OUT. In CALL p(?, ?) with the first
    // parameter OUT and the inputs {7}, is_out is {true, false}, its one false matches the one
    // input, and the row becomes {NULL, 7}.
    if (std::ranges::count(is_out, false) != std::ssize(inputs)) return {};
    Row completed;
    auto next = inputs.begin();
    for (const bool out : is_out) completed.push_back(out ? Value() : *next++);
    return completed;
  }

  QualifiedName name_;
  std::vector<Argument> arguments_;
  size_t marker_count_ = 0;
};

// The text runs as if it stood in the statement's place, and sees its variables.
StatementPtr ParseExecuteImmediate(Parser& parser) {
  return MakeStatement([text = Formula(parser.Expression())](Frame& frame) -> Status {
    // The text is evaluated while the inputs are still in place, so it may itself come from a
    // marker. A NULL text runs as an empty one.
    const Prepared batch = TRY(frame.session.Parse(TRY(text.EvaluateText(frame)).value_or("")));
    const std::span<const Value> inputs = std::exchange(frame.inputs, {});
    Status status = frame.Run(batch->statements);
    frame.inputs = inputs;
    // The batch is released on return, and the frame must not go on pointing at one of its
    // statements.
    frame.statement = nullptr;
    return status;
  });
}

}  // namespace

void RegisterCalls(Registry& registry) {
  for (const char* word : {"call", "exec", "execute"}) {
    registry.AddStatement(word, [](Parser& parser) { return std::make_shared<Call>(parser); });
  }
  registry.AddStatement("execute immediate", ParseExecuteImmediate);
}

}  // namespace dbserver
