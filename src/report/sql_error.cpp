// In a file of its own, so that only its callers need the client library.
#include <sqlca.h>

#include "messages/report.h"
#include "report/reports.h"

namespace admintool {

short SQLErrorMessage(const SQLCA* sqlca, MSG_CALLBACK errorrtn) {
  constexpr int kTextSize = 200;
  char text[kTextSize];
  return MessageByID(errorrtn, msg::kSqlError, sqlerror_message(sqlca, text, kTextSize));
}

}  // namespace admintool
