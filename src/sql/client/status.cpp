#include "sql/client/status.h"

#include <cstring>

namespace admintool::sql {

Status::Status(const SQLCA& ca) : code_(ca.sqlcode), rows_(ca.sqlerrd[SQL_ROW_COUNT]) {
  if (clean()) return;
  char text[SQL_MAX_MESSAGE_LENGTH + 1];
  message_ = sqlerror_message(&ca, text, sizeof text);
  state_.assign(ca.sqlstate, strnlen(ca.sqlstate, sizeof ca.sqlstate));
}

}  // namespace admintool::sql
