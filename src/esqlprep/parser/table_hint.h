#pragma once

#include <cstdint>
#include <string_view>

namespace admintool::esqlprep {

// The hints behind one table's name. They reach the server as part of the statement's text; this
// record only serves to find those that contradict each other.
class TableHint {
 public:
  // A table can have only one hint of each kind.
  enum Kind : uint8_t {
    kLockGranularity,
    kLockMode,
    kIsolationLevel,
    kReadPast,
    kFastFirstRow,
    kIndexOnly,
    kParallel,
    kIndexChoice,
  };

  // False if there is one of its kind already, or if the word is no hint.
  bool Add(Kind kind);
  bool Add(std::string_view word);

 private:
  uint8_t kinds_ = 0;
};

}  // namespace admintool::esqlprep
