// Dbspaces: further files of a database. Each is a row of the catalog and a file with a definition
// page. The rows of all tables stay in the main file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dbserver/types/status.h"

namespace dbserver {

class Registry;
class Session;

// CREATE, ALTER and DROP DBSPACE, and SYS.SYSFILE.
void RegisterDbspaces(Registry& registry);

// Nothing if the database has no dbspace of that number besides its main file.
Result<std::optional<std::string>> DbspacePath(Session& session, int32_t number);

// Verifies the checksum of every page of every such file.
Status VerifyDbspaces(Session& session);

}  // namespace dbserver
