/*
 * Parses procedure signatures, matches call arguments to parameters and runs procedures.
 * CallProcedure checks the right to call, turns each argument into a value of its parameter's
 * type, and then takes one of two paths. Native code gets the values in a ProcedureCall together
 * with the caller's identity; a SQL body runs in a new frame with the owner's rights, where the
 * parameters are the first locals. Both paths fit result sets to the RESULT clause and give back
 * the final parameter values by position.
 */
#include "dbserver/engine/procedure.h"

#include <algorithm>

#include "dbserver/engine/session.h"
#include "dbserver/query/formula.h"
#include "dbserver/sql/parser.h"

namespace dbserver {
namespace {

// Both flags start out true, so a parameter without a mode behaves as INOUT. IN and OUT each clear
// the other flag.
Parameter ParseParameter(Parser& parser) {
  Parameter parameter;
  if (parser.Accept("in")) {
    parameter.out = false;
  } else if (parser.Accept("out")) {
    parameter.in = false;
  } else {
    parser.Accept("inout");
  }
  parameter.name = parser.Name();
  parameter.type = parser.DataType();
  if (parser.Accept("default")) parameter.default_value = parser.Operand();
  return parameter;
}

Status CheckMayCall(Frame& caller, const Procedure& procedure) {
  Catalog& catalog = caller.session.catalog();
  const std::string action = Concat("call '", procedure.name.name, '\'');
  if (procedure.dba_only) return catalog.RequireDba(caller.user, action);
  // Built-in and temporary procedures have ID 0 and need no EXECUTE right.
  if (procedure.id == 0 ||
      TRY(catalog.May(caller.user, Privilege::kExecute, procedure.id, procedure.owner))) {
    return {};
  }
  return PermissionDenied(action);
}

// An argument given for an OUT parameter is ignored, and its default, if any, is used. Only an IN
// parameter with neither argument nor default fails; the others start from a default-constructed
// Value. A default cannot refer to other parameters, because the frame gets its locals only after
// CallProcedure has worked out all values.
Result<Value> InitialValue(Frame& frame, const Procedure& procedure, const Parameter& parameter,
                           std::optional<Value> argument) {
  Value value;
  if (parameter.in && argument) {
    value = std::move(*argument);
  } else if (parameter.default_value) {
    value = TRY(Formula(*parameter.default_value).Evaluate(frame));
  } else if (parameter.in && !parameter.out) {
    return Fail(Code::kWrongArgumentCount, "Procedure '", procedure.name.name,
                "' needs a value for '", parameter.name, "'.");
  }
  TRY(frame.session.caster().Assign(value, parameter.type));
  return value;
}

Status AppendAs(Session& session, Row& row, ResultSet& result) {
  if (row.size() != result.columns.size()) {
    return Fail(Code::kWrongValueCount, "A result set does not match the RESULT clause.");
  }
  for (size_t i = 0; i < row.size(); ++i) {
    TRY(session.caster().ToDomain(row[i], result.columns[i].type.domain));
  }
  return result.rows->Append(row);
}

ResultSet EmptyResult(Session& session, const Procedure& procedure) {
  return {procedure.result, std::make_unique<RowSpool>(session.transaction())};
}

Result<Row> CallNative(Frame& caller, const Procedure& procedure, Row arguments,
                       std::vector<ResultSet>* results) {
  ProcedureCall call{caller.session, caller.user, std::move(arguments)};
  TRY(procedure.native(call));
  if (results != nullptr && !procedure.result.empty()) {
    ResultSet result = EmptyResult(caller.session, procedure);
    for (Row& row : call.rows) TRY(AppendAs(caller.session, row, result));
    results->push_back(std::move(result));
  }
  // Native code may have set arguments to values of other types, so all are converted again. It
  // must leave at least one entry for each parameter.
  for (size_t i = 0; i < procedure.parameters.size(); ++i) {
    TRY(caller.session.caster().Assign(call.arguments[i], procedure.parameters[i].type));
  }
  return std::move(call.arguments);
}

// The RESULT clause gives names and types to each result set that has as many columns.
Status Reshape(Session& session, const Procedure& procedure, ResultSet& result) {
  // With a RESULT clause of two columns, a set of two is converted and one of three is passed on
  // as it is.
  if (result.columns.size() != procedure.result.size()) return {};
  ResultSet shaped = EmptyResult(session, procedure);
  Row row;
  for (int64_t i = 0; i < result.rows->size(); ++i) {
    TRY(result.rows->Read(i, row));
    TRY(AppendAs(session, row, shaped));
  }
  // Replaced only at the end, so a failed conversion leaves the original set whole.
  result = std::move(shaped);
  return {};
}

}  // namespace

Procedure ParseSignature(Parser& parser) {
  Procedure procedure{.name = parser.Qualified()};
  if (parser.Accept("(") && !parser.Accept(")")) {
    do {
      procedure.parameters.push_back(ParseParameter(parser));
    } while (parser.Accept(","));
    parser.Expect(")");
  }
  if (!parser.Accept("no result set") && parser.Accept("result (")) {
    do {
      procedure.result.push_back({parser.AnyName(), parser.DataType()});
    } while (parser.Accept(","));
    parser.Expect(")");
  }
  return procedure;
}

Procedure ParseProcedure(Parser& parser) {
  Procedure procedure = ParseSignature(parser);
  if (!parser.Accept("internal name")) {
    procedure.body = ParseStatement(parser);
    return procedure;
  }
  // The built-in procedure checks the rights of whoever calls through the new name.
  procedure.native = [name = parser.String()](ProcedureCall& call) -> Status {
    const auto built_in = TRY(call.session.catalog().GetProcedure({"dbo", name}, call.caller));
    // The name is looked up at each call. A stored procedure, whose ID is not 0, does not count,
    // and the number of parameters has to be equal because the values are passed on by position.
    if (built_in->id != 0 || built_in->parameters.size() != call.arguments.size()) {
      return Fail(Code::kProcedureNotFound, "No built-in procedure '", name, "' fits.");
    }
    Frame frame(call.session, call.caller);
    std::vector<ResultSet> results;
    call.arguments = TRY(
        CallProcedure(frame, *built_in, {call.arguments.begin(), call.arguments.end()}, &results));
    // Only the first result set is handed on.
    if (!results.empty()) call.rows = TRY(results.front().rows->ReadAll());
    return {};
  };
  return procedure;
}

// The pointers lead into `arguments`, which must outlive them. For parameters a, b and c, the call
// (1, c = 3) gives {1, null, 3}. A position counts all arguments before it, named ones too, so (b
// = 1, 2) fails: the 2 also lands on b.
Result<std::vector<const Expr*>> MatchArguments(const Procedure& procedure,
                                                const std::vector<Argument>& arguments) {
  const std::vector<Parameter>& parameters = procedure.parameters;
  std::vector<const Expr*> matched(parameters.size());
  for (size_t i = 0; i < arguments.size(); ++i) {
    const Argument& argument = arguments[i];
    size_t position = i;
    if (!argument.name.empty()) {
      const auto is_named = [&](const Parameter& each) {
        return SameName(each.name, argument.name);
      };
      position = std::ranges::find_if(parameters, is_named) - parameters.begin();
      if (position == parameters.size()) {
        return Fail(Code::kParameterNotFound, "Procedure '", procedure.name.name,
                    "' has no parameter '", argument.name, "'.");
      }
    }
    if (position >= parameters.size() || matched[position] != nullptr) {
      return Fail(Code::kWrongArgumentCount, "Procedure '", procedure.name.name,
                  "' was given too many arguments.");
    }
    // DEFAULT leaves null, just like an argument that was not given.
    if (argument.value.kind != Expr::Kind::kDefault) matched[position] = &argument.value;
  }
  return matched;
}

Result<std::vector<Column>> DescribeResult(Session& session, const Procedure& procedure) {
  // A native procedure has no body to examine, so its RESULT clause is all there is to know.
  if (!procedure.result.empty() || !procedure.body) return procedure.result;
  Frame frame(session, procedure.owner);
  for (const Parameter& parameter : procedure.parameters) {
    // The body is described and not run, so a NULL of the right type is enough for each parameter.
    frame.locals.push_back({parameter.name, parameter.type, Value::Null(parameter.type.domain)});
  }
  frame.describes_procedure = true;
  const TableSet::Scope temporaries(session.tables());
  Description description;
  TRY(session.Nest([&] { return procedure.body->Describe(frame, description); }));
  return std::move(description.outputs);
}

Result<Row> CallProcedure(Frame& caller, const Procedure& procedure,
                          std::vector<std::optional<Value>> arguments,
                          std::vector<ResultSet>* results) {
  Session& session = caller.session;
  TRY(CheckMayCall(caller, procedure));
  Frame frame(session, procedure.owner);
  Row values;
  for (size_t i = 0; i < arguments.size(); ++i) {
    values.push_back(
        TRY(InitialValue(frame, procedure, procedure.parameters[i], std::move(arguments[i]))));
  }
  if (procedure.native) return CallNative(caller, procedure, std::move(values), results);

  for (size_t i = 0; i < values.size(); ++i) {
    const Parameter& parameter = procedure.parameters[i];
    frame.locals.push_back({parameter.name, parameter.type, std::move(values[i])});
  }
  frame.results = results;
  // `results` may already hold sets from before this call; only those that this body adds are
  // reshaped.
  const size_t first_result = results != nullptr ? results->size() : 0;
  const TableSet::Scope temporaries(session.tables());
  TRY(frame.Run(*procedure.body));

  for (size_t i = first_result; results != nullptr && i < results->size(); ++i) {
    TRY(Reshape(session, procedure, (*results)[i]));
  }
  // This relies on the parameters having gone into an empty frame first, so that local i is still
  // parameter i after the body has run.
  for (size_t i = 0; i < values.size(); ++i) values[i] = std::move(frame.locals[i].value);
  return values;
}

}  // namespace dbserver
