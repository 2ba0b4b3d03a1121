// Converts values from one type to another.
#pragma once

#include <string>

#include "dbserver/types/status.h"
#include "dbserver/types/value.h"

namespace dbserver {

class TextRules;

// A connection's options for writing and reading dates and times.
struct DateFormats {
  std::string date = "YYYY-MM-DD";
  std::string time = "HH:NN:SS.SSSSSS";
  std::string timestamp = "YYYY-MM-DD HH:NN:SS.SSSSSS";
  std::string zoned = "YYYY-MM-DD HH:NN:SS.SSSSSS+HH:NN";
  std::string order = "YMD";
  unsigned nearest_century = 50;
};

// Each function changes `value` in place, and fails with kConversion, kOutOfRange or
// kStringTruncation. A NULL becomes a NULL of the new type.
class Caster {
 public:
  explicit Caster(const TextRules& text) : text_(text) {}

  // Checks the range of the domain, but no width, precision or scale.
  Status ToDomain(Value& value, Domain domain) const;
  // As storing does: rounds to the scale; a string may lose trailing blanks and nothing else.
  Status Assign(Value& value, const Type& type) const {
    // Most values of a row are already of their column's domain: they need neither step.
    const DomainInfo& info = InfoOf(type.domain);
    if (value.domain() == type.domain && (value.is_null() || !info.sized)) return {};
    // Text for a column of its own family, as a client's strings are, only takes the column's
    // label when it has no more bytes than the column is wide.
    const bool text = info.family == Family::kText || info.family == Family::kNationalText;
    if (text && !value.is_null() && value.family() == info.family &&
        (!info.sized || value.bytes().size() <= type.width)) {
      value.Relabel(type.domain);
      return {};
    }
    return Reassign(value, type);
  }
  // As CAST does: a string that is too long is cut.
  Status Cast(Value& value, const Type& type) const;

  // The value as text for a message, cut if it is long.
  std::string Show(const Value& value) const;

  DateFormats formats;

 private:
  Status Reassign(Value& value, const Type& type) const;
  Result<Value> Convert(const Value& value, Domain domain) const;
  Result<Value> ToNumber(const Value& value, Domain domain) const;
  Result<Value> ToMoment(const Value& value, Domain domain) const;
  Result<Value> ToBinary(const Value& value, Domain domain) const;
  Result<Value> ToUuid(const Value& value) const;
  Result<Value> ToBits(const Value& value, Domain domain) const;
  std::string ToText(const Value& value) const;
  Status Fit(Value& value, const Type& type, bool may_cut) const;
  Status CannotConvert(const Value& value, Domain domain) const;
  Status OutOfRange(const Value& value, const std::string& type) const;

  const TextRules& text_;
};

}  // namespace dbserver
