// Stands in for the server's backup interface, so that a test decides what the active log holds and
// how each call ends. Without a path, db_backup goes to the real server.
#pragma once

#include <deque>
#include <string>

namespace admintool::test {

struct ServedLog {
  std::string path;       // read anew for every call
  std::deque<int> codes;  // with which the next calls end, in place of 0
};

inline ServedLog served_log;

}  // namespace admintool::test
