// Stored procedures, written in SQL or built into the server.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbserver/engine/frame.h"
#include "dbserver/engine/statement.h"

namespace dbserver {

struct Parameter {
  std::string name;
  Type type;
  bool in = true;
  bool out = true;
  std::optional<Expr> default_value;
};

// What a built-in procedure works with.
struct ProcedureCall {
  Session& session;
  UserId caller;
  Row arguments;          // of the parameters' types; OUT parameters are set here
  std::vector<Row> rows;  // the result, if the signature has one; values are converted to its types
};

using NativeProcedure = std::function<Status(ProcedureCall&)>;

struct Procedure {
  ObjectId id = 0;  // 0 for a built-in or a temporary one
  UserId owner = kDboUser;
  QualifiedName name;
  std::vector<Parameter> parameters;
  std::vector<Column> result;  // empty without a RESULT clause
  bool dba_only = false;

  // One of these.
  StatementPtr body;
  NativeProcedure native;
};

// Parses "name(in a int, out b char(9) default 'x') result(c int)".
Procedure ParseSignature(Parser& parser);
// Parses a signature and the body behind it.
Procedure ParseProcedure(Parser& parser);

// For each parameter, the argument that is given for it, or null.
Result<std::vector<const Expr*>> MatchArguments(const Procedure& procedure,
                                                const std::vector<Argument>& arguments);

// The columns of the procedure's first result set, as far as they can be known without running it.
Result<std::vector<Column>> DescribeResult(Session& session, const Procedure& procedure);

// Runs it with its owner's rights, if the caller may. `arguments` has one entry for each parameter,
// empty to take the default. Gives the parameters' final values; result sets go to `results`.
Result<Row> CallProcedure(Frame& caller, const Procedure& procedure,
                          std::vector<std::optional<Value>> arguments,
                          std::vector<ResultSet>* results);

}  // namespace dbserver
