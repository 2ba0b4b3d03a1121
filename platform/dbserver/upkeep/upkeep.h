// Statements, procedures and properties that look after a database's files.
#pragma once

namespace dbserver {

class Registry;

// VALIDATE DATABASE, CHECKSUM, TABLE and INDEX.
void RegisterValidation(Registry& registry);
// qd_table_page_usage.
void RegisterPageUsage(Registry& registry);
// ALTER DATABASE UPGRADE.
void RegisterUpgrade(Registry& registry);
// The database's properties that tell of its files and its log.
void RegisterFileProperties(Registry& registry);

}  // namespace dbserver
