/*
 * Evaluates the binary operators on two values that are not NULL. `ArithmeticType` picks the
 * result type from the operand types alone, and `Calculate` uses that same choice to convert both
 * operands to one domain and hand them to the integer, real or decimal routine. Dates and
 * timestamps leave this path at the start, because their operands keep different types. Results
 * that do not fit come back as errors, not as wrapped or infinite numbers.
 */
#include "dbserver/values/arithmetic.h"

#include <algorithm>
#include <cmath>

#include "dbserver/values/compare.h"
#include "dbserver/values/moments.h"
#include "dbserver/values/number_text.h"
#include "locale/decimal/decimal.h"

namespace dbserver {
namespace {

// Keeps a quotient of whole decimals from losing its fraction: 1.0 / 3 gives 0.333333.
constexpr unsigned kMinQuotientScale = 6;

Status Overflow() {
  return Fail(Code::kOutOfRange, "The result of a calculation is out of range.");
}
Status DivisionByZero() { return Fail(Code::kDivisionByZero, "Division by zero."); }

bool IsBitwise(char operation) { return operation == '&' || operation == '|' || operation == '^'; }
bool Divides(char operation) { return operation == '/' || operation == '%'; }
bool IsDated(Family family) { return family == Family::kTimestamp || family == Family::kZoned; }

// A product needs the places of both factors: 1.25 * 0.5 has 2 + 1 places, 0.625. The other
// operators take the larger scale, and division at least the minimum above.
unsigned ResultScale(char operation, unsigned a, unsigned b) {
  if (operation == '*') return std::min(a + b, kMaxPrecision);
  return std::max({a, b, operation == '/' ? kMinQuotientScale : 0});
}

Result<Value> CalculateIntegers(char operation, int64_t a, int64_t b) {
  // Tested before the switch, because dividing integers by zero is undefined in C++.
  if (Divides(operation) && b == 0) return DivisionByZero();
  int64_t result = 0;
  bool overflow = false;
  switch (operation) {
    case '+':
      overflow = __builtin_add_overflow(a, b, &result);
      break;
    case '-':
      overflow = __builtin_sub_overflow(a, b, &result);
      break;
    case '*':
      overflow = __builtin_mul_overflow(a, b, &result);
      break;
    case '/':
      // The one quotient that does not fit: the negated minimum is one more than `INT64_MAX`. It
      // must not be computed at all.
      overflow = a == INT64_MIN && b == -1;
      result = overflow ? 0 : a / b;
      break;
    case '%':
      // Anything modulo -1 is 0. Spelling that out avoids `INT64_MIN % -1`, which is undefined.
      result = b == -1 ? 0 : a % b;
      break;
    default:
      result = operation == '&' ? a & b : operation == '|' ? a | b : a ^ b;
  }
  if (overflow) return Overflow();
  return Value::Integer(result);
}

// Bitwise operators do not get here, since `ArithmeticType` makes them bigint; what is left after
// the four tests is `%`.
Result<Value> CalculateReals(char operation, double a, double b) {
  if (Divides(operation) && b == 0) return DivisionByZero();
  const double result = operation == '+'   ? a + b
                        : operation == '-' ? a - b
                        : operation == '*' ? a * b
                        : operation == '/' ? a / b
                                           : std::fmod(a, b);
  // Catches NaN as well as the infinities.
  if (!std::isfinite(result)) return Overflow();
  return Value::Real(result);
}

Result<Value> CalculateDecimals(char operation, const Value& left, const Value& right) {
  using admintool::ap;
  const ap a = ToExact(left);
  const ap b = ToExact(right);
  if (Divides(operation) && b.is_zero()) return DivisionByZero();
  ap result = operation == '+'   ? add_num(a, b, kWorkingPrecision)
              : operation == '-' ? sub_num(a, b, kWorkingPrecision)
              : operation == '*' ? mul_num(a, b, kWorkingPrecision)
                                 : div_num(a, b, kWorkingPrecision);
  // For `%`, `result` is still the quotient. 6.5 % 2 divides to 3.25, keeps the whole 3, and
  // subtracts 3 * 2 to leave 0.5.
  if (operation == '%') {
    const ap whole = chop_num(result, kMaxPrecision, 0, kWorkingPrecision);
    result = sub_num(a, mul_num(whole, b, kWorkingPrecision), kWorkingPrecision);
  }
  return FromExact(result, ResultScale(operation, TypeOf(left).scale, TypeOf(right).scale));
}

Result<Value> CalculateDates(const Caster& caster, char operation, Value a, Value b) {
  // Puts the date first, so that 3 + date is handled like date + 3.
  if (operation == '+' && !IsDated(a.family())) std::swap(a, b);
  if (operation == '-' && IsDated(a.family()) && IsDated(b.family())) {
    // Each clock is cut to its day before subtracting, so this counts midnights, not spans of 24
    // hours: from 23:00 to 01:00 the next day is 1.
    return Value::Integer(WallClock(a) / kMicrosPerDay - WallClock(b) / kMicrosPerDay);
  }
  // Also refuses a number minus a date, as operands are swapped for `+` only.
  if (!IsDated(a.family()) || (operation != '+' && operation != '-')) {
    return Fail(Code::kConversion, "The operator ", operation, " does not apply to a date here.");
  }
  // A fraction of a day is dropped: adding 1.5 moves the date by 1.
  TRY(caster.ToDomain(b, Domain::kInteger));
  // Both steps go through `CalculateIntegers` for its overflow checks. A clock that fits 64 bits
  // can still lie outside the calendar, hence the test that follows.
  const Value shift = TRY(CalculateIntegers('*', b.integer(), kMicrosPerDay));
  const int64_t clock = TRY(CalculateIntegers(operation, WallClock(a), shift.integer())).integer();
  if (!IsInCalendar(clock)) return Overflow();
  return a.family() == Family::kZoned ? ZonedAt(clock, a.zone())
                                      : Value::Integer(clock, a.domain());
}

}  // namespace

Type ArithmeticType(char operation, const Type& a, const Type& b) {
  const auto is_integer = [](const Type& type) {
    return type.family() == Family::kInteger || type.family() == Family::kUnknown;
  };
  if (IsDated(a.family()) != IsDated(b.family())) return IsDated(a.family()) ? a : b;
  // Both dated means a difference in days. An unsigned bigint is not an integer here, so adding to
  // one gives a numeric, while bitwise operators force any operand into a bigint.
  if (IsDated(a.family()) || IsBitwise(operation) || (is_integer(a) && is_integer(b))) {
    return Type::Of(Domain::kBigInt);
  }
  if (a.family() == Family::kReal || b.family() == Family::kReal) return Type::Of(Domain::kDouble);

  const Type left = AsDecimalType(a);
  const Type right = AsDecimalType(b);
  const auto scale = static_cast<uint16_t>(ResultScale(operation, left.scale, right.scale));
  // For numeric(5,2) * numeric(4,1) the scale is 3 and the width 5 + 4 + 3 = 12, up to the maximum
  // precision.
  return {Domain::kNumeric, std::min(left.width + right.width + scale, kMaxPrecision), scale};
}

Result<Value> Calculate(const Caster& caster, char operation, Value a, Value b) {
  if (IsDated(a.family()) || IsDated(b.family())) {
    return CalculateDates(caster, operation, std::move(a), std::move(b));
  }
  // Only the domain is needed, so types without the operands' real widths will do;
  // `CalculateDecimals` takes the scales from the values.
  const Domain domain =
      ArithmeticType(operation, Type::Of(a.domain()), Type::Of(b.domain())).domain;
  TRY(caster.ToDomain(a, domain));
  TRY(caster.ToDomain(b, domain));
  if (domain == Domain::kBigInt) return CalculateIntegers(operation, a.integer(), b.integer());
  if (domain == Domain::kDouble) return CalculateReals(operation, a.real(), b.real());
  return CalculateDecimals(operation, a, b);
}

}  // namespace dbserver
