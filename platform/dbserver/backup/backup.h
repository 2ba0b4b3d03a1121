// What db_backup, db_delete_file and BACKUP DATABASE ask of the server.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/function_ref.h"
#include "dbserver/catalog/definitions.h"
#include "dbserver/types/status.h"
#include "dbserver/types/value.h"

namespace dbserver {

class Connection;
class Registry;
class Session;

struct BackupRequest {
  int32_t operation = 0;  // a BACKUP_OP_ code
  int32_t file = 0;
  uint32_t page = 0;
  uint32_t room = 0;  // in the client's first variable
  // Of a scan's read: how many of the pages behind `page` the answer may bring as well.
  uint32_t ahead = 0;
};

struct BackupAnswer {
  Code code = Code::kOk;             // or a warning
  std::array<int32_t, 6> numbers{};  // for `sqlerrd`
  std::string file_name;             // for `sqlerrmc`
  Row values;                        // for the client's variables
  bool marked = false;               // sets the first variable's indicator
  // The pages behind the one asked for, one after another in memory that the caller gave, each of
  // which its own request would have got as its value, with no warning, message, numbers or mark.
  // They lie wholly before the log's end, so they no longer change.
  admintool::ByteView ahead;
  uint32_t page_size = 0;  // of those pages
};

// Memory of `size` bytes for the answer's pages ahead, which stays the caller's.
using PageRoom = admintool::FunctionRef<admintool::MutableByteView(size_t size)>;

Result<BackupAnswer> ServeBackup(Connection& connection, const BackupRequest& request,
                                 PageRoom room);

// `path` is absolute.
Status DeleteOldLog(Connection& connection, const std::string& path);

// Fails unless the user may read the database's files, and it has some.
Status AuthorizeBackup(Session& session, UserId user);

// BACKUP DATABASE.
void RegisterBackup(Registry& registry);

}  // namespace dbserver
