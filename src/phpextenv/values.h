// A call's arguments and results, between the runtime's descriptor and PHP values.
#pragma once

#include <optional>
#include <string_view>

#include "phpextenv/host.h"

namespace admintool::php {

// Makes `result` the array of the call's first `count` arguments, from element 1 on. `letters` has
// one of B, D, I and S for each, and one more with `has_return`. `result` stays null on failure.
void FetchArguments(std::string_view letters, zend_long count, bool has_return, zval* result);

// Hands the runtime elements 1 and up as output values and, when the descriptor has a variable
// left for it, element 0 as the return value. Gives the runtime's result, or nothing on failure.
std::optional<int> StoreOutput(const HashTable* values);

}  // namespace admintool::php
