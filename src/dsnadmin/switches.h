// Matches arguments against a table of switches.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace admintool::dsnadmin {

enum SwitchArgument {
  P_NULL = 0,     // no value; the whole argument must match
  P_STRING = 1,   // a value, attached or as the next argument; the beginning must match
  P_STRINGZ = 2,  // the same, but the value may be empty
};

struct _ParameterTable_def {
  std::string_view _switch;  // without the "-"
  SwitchArgument _argtype;
  int _setrtn;  // tells the caller what to do
};

struct SwitchMatch {
  enum Outcome {
    kStray,  // the argument is no switch at all
    kMatched,
    kUnknown,
    kUsage,  // "?", or a value that is missing or looks like a switch
  };

  Outcome outcome;
  int code = 0;
  std::string_view value = {};  // points into the arguments
};

// Tries the rows in order on the argument at `index`, which moves on to a separate value.
SwitchMatch ProcessArgs(size_t& index, std::span<const std::string> arguments,
                        std::span<const _ParameterTable_def> table);

}  // namespace admintool::dsnadmin
