// What db_backup and db_delete_file ask of the server.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "dbserver/types/status.h"
#include "dbserver/types/value.h"

namespace dbserver {

class Connection;

struct BackupRequest {
  int32_t operation = 0;  // a BACKUP_OP_ code
  int32_t file = 0;
  uint32_t page = 0;
  uint32_t room = 0;  // in the client's first variable
};

struct BackupAnswer {
  Code code = Code::kOk;             // or a warning
  std::array<int32_t, 6> numbers{};  // for `sqlerrd`
  std::string file_name;             // for `sqlerrmc`
  Row values;                        // for the client's variables
  bool marked = false;               // sets the first variable's indicator
};

Result<BackupAnswer> ServeBackup(Connection& connection, const BackupRequest& request);

// `path` is absolute.
Status DeleteOldLog(Connection& connection, const std::string& path);

}  // namespace dbserver
