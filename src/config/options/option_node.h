// One name=value entry of an OptionList.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace admintool {

enum class OptionResult {
  kOk = 0,
  kNoMemory = 1,
  kBadValue = 2,  // the value does not convert
  kNotFound = 3,
  kSyntaxError = 4,
  kUnclosed = 5,  // a quote or a bracket
};

// Owns its name and value, and wipes the value when it goes.
class OptionListNode {
 public:
  enum Flag : unsigned {
    kUnused = 1,  // not yet looked up; never set for a name that begins with "_"
    kSuperseded = 2,
    kQuoted = 4,
    kPrefixed = 8,
    kNegativePrefix = 16,
  };

  OptionListNode(std::string_view name, std::string_view value, char quote_char = 0);
  ~OptionListNode();
  OptionListNode(const OptionListNode&) = delete;
  OptionListNode& operator=(const OptionListNode&) = delete;

  const std::string& name() const { return name_; }  // as written, with any prefix
  const std::string& value() const { return value_; }
  char quote_char() const { return quote_char_; }  // 0 if the value was not quoted
  unsigned flags() const { return flags_; }

  // Compares with the name behind a recognised prefix, without regard to case.
  bool NameMatches(std::string_view name) const;

  // Recognises `prefix` if the name begins with it and "_" or ":". "!prefix" is a negative prefix.
  bool ApplyPrefix(std::string_view prefix);

  // A value that does not convert leaves the arguments alone. Numbers are written as in C, without
  // a sign, and saturate. The view is followed by a NUL.
  OptionResult GetValue(std::string_view& value) const;
  OptionResult GetValue(uint32_t& value, bool byte_size) const;  // `byte_size` allows k, m and g
  OptionResult GetValue(bool& value) const;
  OptionResult GetValue(uint32_t& low, uint32_t& high) const;  // "low-high", or "low" with high 0

  // Splits "base(sub-list)" into views of the value. kNotFound without brackets, kSyntaxError if
  // one is not closed.
  OptionResult DetachSubList(std::string_view& base_value, std::string_view& sub_list) const;

 private:
  friend class OptionList;

  std::string name_;
  std::string value_;
  size_t prefix_offset_ = 0;
  unsigned flags_ = 0;
  char quote_char_ = 0;
};

}  // namespace admintool
