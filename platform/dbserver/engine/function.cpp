/*
 * Checks how many arguments a scalar function may take and calls it, dealing with NULL and
 * conversion before the body runs. Invoke does not check the count itself, so CheckArgumentCount
 * comes first.
 */
#include "dbserver/engine/function.h"

#include <algorithm>

#include "dbserver/engine/session.h"
#include "dbserver/values/compare.h"

namespace dbserver {

ResultType Returns(Type type) {
  return [type](std::span<const Type>) { return type; };
}

Status CheckArgumentCount(const Function& function, std::string_view name, size_t count) {
  const size_t declared = function.parameters.size();
  // With three declared and one optional, 2 + 1 >= 3 passes and 1 + 1 does not; a fourth needs a
  // variadic function.
  if (count + function.optional >= declared && (count <= declared || function.variadic)) return {};
  return Fail(Code::kWrongArgumentCount, "Function '", name, "' cannot take ", count,
              " arguments.");
}

Result<Value> Invoke(Frame& frame, const Function& function, Row& arguments) {
  if (!function.takes_null && std::ranges::any_of(arguments, &Value::is_null)) {
    std::vector<Type> types;
    for (const Value& argument : arguments) types.push_back(TypeOf(argument));
    return Value::Null(function.result(types).domain);
  }
  for (size_t i = 0; i < arguments.size(); ++i) {
    // Repeated arguments of a variadic function take the last parameter's domain.
    const Domain domain = function.parameters[std::min(i, function.parameters.size() - 1)];
    TRY(frame.session.caster().ToDomain(arguments[i], domain));
  }
  return function.body(frame, arguments);
}

}  // namespace dbserver
