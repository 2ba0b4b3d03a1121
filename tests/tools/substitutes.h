// Makes the server seem to give answers that it never gives. The test program stands in front of
// the client library's calls that take SQL, and changes a statement or its outcome.
#pragma once

#include <sqlca.h>

#include <string_view>
#include <vector>

namespace admintool::test {

struct Substitute {
  std::string_view fragment;  // of the statements that are meant
  const char* statement;
  an_sql_code code = 0;  // in place of the real one
};

// A test that fills it empties it again.
inline std::vector<Substitute> substitutes;

}  // namespace admintool::test
