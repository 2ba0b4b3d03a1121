// The server's part in the migration of an older database (docs/unload-procedures.md).
#pragma once

#include <string>
#include <string_view>

#include "dbserver/types/status.h"

namespace dbserver {

class Registry;
class Session;

// qd_exec_script, and the procedures and functions that run in the source.
void RegisterUnloadProcedures(Registry& registry);
// Those that compare the new database with it.
void RegisterVerification(Registry& registry);

// The script "vq_verify_reload.sql".
Status InstallVerification(Session& session);

// The CREATE DATABASE for a database like this one, with the names that the variables give.
Result<std::string> CreateDatabaseStatement(Session& session);

}  // namespace dbserver
