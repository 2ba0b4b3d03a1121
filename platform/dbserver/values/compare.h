// SQL's order of values, for where SQLite is not the one that compares.
#pragma once

#include <span>

#include "dbserver/types/value.h"

namespace dbserver {

class TextRules;

// Negative, 0 or positive. Both are of one family or NULL, which comes first and equals NULL.
int CompareValues(const Value& a, const Value& b, const TextRules& text);
int CompareRows(std::span<const Value> a, std::span<const Value> b, const TextRules& text);

// For ordered containers.
struct RowOrder {
  bool operator()(const Row& a, const Row& b) const { return CompareRows(a, b, *text) < 0; }

  const TextRules* text;
};

// The narrowest type that holds the values of both.
Type CommonType(const Type& a, const Type& b);

// The type of a literal or a host value.
Type TypeOf(const Value& value);

// Precision and scale for an exact number.
Type AsDecimalType(const Type& type);

}  // namespace dbserver
