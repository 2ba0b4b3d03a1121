// The operators + - * / % & | ^.
#pragma once

#include "dbserver/values/caster.h"

namespace dbserver {

// Integers give a bigint, and their division drops the remainder. Other exact numbers and texts
// give a numeric, reals a double. A date or a timestamp moves by a number of days, and two of them
// differ by one.
Type ArithmeticType(char operation, const Type& a, const Type& b);

// Neither is NULL. Overflow and division by zero are errors.
Result<Value> Calculate(const Caster& caster, char operation, Value a, Value b);

}  // namespace dbserver
