// Whether trigger operations are uploaded (the extended option SendTriggers), from one
// synchronization of a run to the next. A hovering scan keeps the operations it gathered under the
// choice of its time; when the choice changes it must start over, unless the synchronization
// starts over anyway: the first of the run, or one whose log is rescanned by force, which already
// scans under the new choice.
#pragma once

#include <optional>

namespace admintool::sync {

class SendTriggersChoice {
 public:
  // Takes this synchronization's choice; whether the kept scan must be dropped.
  bool Take(bool send, bool hovering, bool firstSync, bool forceRescan) {
    const bool changed = last_.has_value() && *last_ != send;
    last_ = send;
    return changed && hovering && !firstSync && !forceRescan;
  }

 private:
  std::optional<bool> last_;  // the previous synchronization's choice
};

}  // namespace admintool::sync
