// The arithmetic operators and the functions of numbers.
#include <algorithm>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/functions/functions.h"
#include "dbserver/values/arithmetic.h"
#include "dbserver/values/compare.h"
#include "dbserver/values/number_text.h"
#include "locale/decimal/decimal.h"

namespace dbserver {
namespace {

constexpr Domain kAny = Domain::kUnknown;

Function Operator(char operation) {
  return {.parameters = {kAny, kAny},
          .result =
              [operation](std::span<const Type> types) {
                return ArithmeticType(operation, types[0], types[1]);
              },
          .body =
              [operation](Frame& frame, Arguments arguments) {
                return Calculate(frame.session.caster(), operation, arguments[0], arguments[1]);
              }};
}

// The type in which the first argument is calculated with.
Type NumberType(std::span<const Type> types) {
  // Found by multiplying with a BIGINT. Both abs and round declare it as their result, so Round
  // has to cast to it at the end.
  return ArithmeticType('*', types[0], Type::Of(Domain::kBigInt));
}

Result<Value> Absolute(Frame& frame, Arguments arguments) {
  const Caster& caster = frame.session.caster();
  Value real = arguments[0];
  TRY(caster.ToDomain(real, Domain::kDouble));
  // The double serves only to find the sign. The product is taken from the original argument, so
  // digits that a double cannot hold are not lost.
  return Calculate(caster, '*', arguments[0], Value::Integer(real.real() < 0 ? -1 : 1));
}

// Half away from zero, in decimal digits. An exact number keeps its scale.
Result<Value> Round(Frame& frame, Arguments arguments) {
  const Caster& caster = frame.session.caster();
  // Clamped while still 64 bits wide, so the narrowing to int cannot change the value and the
  // exponent below stays within the precision.
  const auto places = static_cast<int>(std::clamp<int64_t>(
      arguments.size() > 1 ? arguments[1].integer() : 0, -int64_t{kMaxPrecision}, kMaxPrecision));
  const Type given = TypeOf(arguments[0]);
  Value number = arguments[0];
  TRY(caster.ToDomain(number, Domain::kNumeric));

  // The unit is the value of the last digit kept. For round(1234.567, 2) it is 0.01: 123456.7
  // units round to 123457, which gives 1234.57. With -2 places it is 100: 12.34567 units round to
  // 12, which gives 1200.
  const admintool::ap unit = ToExact(Value::Text(Concat("1e", -places)));
  const admintool::ap units = round_num(div_num(ToExact(number), unit, kWorkingPrecision),
                                        kMaxPrecision, 0, kWorkingPrecision);
  Value rounded = TRY(FromExact(mul_num(units, unit, kWorkingPrecision), TypeOf(number).scale));
  // The work was done in NUMERIC, even for a number that came as a double, so the result goes back
  // to the declared type.
  TRY(caster.ToDomain(rounded, NumberType({&given, 1}).domain));
  return rounded;
}

}  // namespace

void RegisterNumberFunctions(Registry& registry) {
  for (const char operation : std::string_view("+-*/%&|^")) {
    registry.AddFunction({operation}, Operator(operation));
  }
  registry.AddFunction("mod", Operator('%'));
  registry.AddFunction("abs", {.parameters = {kAny}, .result = NumberType, .body = Absolute});
  registry.AddFunction(
      "round",
      {.parameters = {kAny, Domain::kInteger}, .optional = 1, .result = NumberType, .body = Round});
}

}  // namespace dbserver
