// The state behind SQL_Open's cursor, for the files that implement statements.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sql/client/descriptor.h"
#include "sql/client/statement.h"

namespace admintool {

// A long column is read in pieces, or filled for an insert through a connection variable.
struct a_long_column {
  std::string variable;     // empty unless inserting
  sql::Statement set_null;  // "SET <variable> = NULL"
  sql::Statement append;    // "SET <variable> = <variable> || ? "
};

struct a_generic_cursor {
  sql::Cursor cursor;
  sql::Descriptor sqlda;  // the bound columns
  // Per column; only the long ones are set.
  std::vector<std::optional<a_long_column>> long_columns;
  std::vector<uint16_t> piece_types;  // per column: the type in which its pieces travel
  sql::Descriptor piece;              // one variable for the pieces of long values
};

}  // namespace admintool
