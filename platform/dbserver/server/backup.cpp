#include "dbserver/server/backup.h"

namespace dbserver {

Result<BackupAnswer> ServeBackup(Connection& /*connection*/, const BackupRequest& request) {
  return Fail(Code::kNotImplemented, "The server has no backup operation ", request.operation, '.');
}

Status DeleteOldLog(Connection& /*connection*/, const std::string& /*path*/) {
  return Fail(Code::kPermissionDenied, "Only a renamed log of this database can be deleted.");
}

}  // namespace dbserver
