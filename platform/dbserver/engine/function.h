// Scalar functions. Operators and special values are functions too, under names such as "+",
// "current timestamp" and "@@version".
#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "dbserver/types/status.h"
#include "dbserver/types/value.h"

namespace dbserver {

class Frame;

using Arguments = std::span<const Value>;
using ResultType = std::function<Type(std::span<const Type>)>;

struct Function {
  // Each argument is converted to its parameter's domain; kUnknown takes it as it is.
  std::vector<Domain> parameters;
  size_t optional = 0;      // how many of the last parameters may be left out
  bool variadic = false;    // the last parameter may be repeated
  ResultType result;        // from the arguments' types before they are converted
  bool takes_null = false;  // otherwise a NULL argument gives NULL, and `body` is not called
  bool stable = true;       // within one statement, equal arguments give equal results
  std::function<Result<Value>(Frame&, Arguments)> body;
};

ResultType Returns(Type type);
inline ResultType Returns(Domain domain) { return Returns(Type::Of(domain)); }
inline ResultType ReturnsVarchar(uint32_t width) { return Returns(Type{Domain::kVarchar, width}); }

Status CheckArgumentCount(const Function& function, std::string_view name, size_t count);

// Converts `arguments` in place and calls the function.
Result<Value> Invoke(Frame& frame, const Function& function, Row& arguments);

}  // namespace dbserver
