// What the synchronization client says about its work, by kind. The worker keeps one instance;
// every part of the client reads it, and only the worker changes it.
#pragma once

namespace admintool::sync {

struct VerbosityInfo {
  bool min = false;
  bool rowCnt = false;
  bool rowVal = false;
  bool hook = false;
  bool options = false;
  bool upload = false;
  bool download = false;
  bool protocol = false;
  bool server = false;
  bool msgid = false;
};

}  // namespace admintool::sync
