#include "base/os/connect_error.h"

#include <sqldef.h>

namespace admintool {
namespace {

constexpr int kExitDatabaseNotStarted = 7;
constexpr int kExitNoConnection = 9;
constexpr int kExitServerNotStarted = 11;
constexpr int kExitBadEncryptionKey = 12;

}  // namespace

int MapConnectError(an_sql_code sqlcode) {
  switch (sqlcode) {
    case SQLC_BAD_ENCRYPTION_KEY:
      return kExitBadEncryptionKey;
    case SQLC_SERVER_NOT_FOUND:
    case SQLC_CANNOT_START_SERVER:
      return kExitServerNotStarted;
    case SQLC_DATABASE_NOT_FOUND:
    case SQLC_CANNOT_START_DATABASE:
      return kExitDatabaseNotStarted;
    default:
      return kExitNoConnection;
  }
}

}  // namespace admintool
