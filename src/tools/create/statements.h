// The SQL that creates and upgrades a database.
#pragma once

#include <admintool/create.h>

#include <optional>
#include <string>

namespace admintool {

// Nothing, after a report, if a setting is not valid. The sizes of a column store are stored back
// as converted.
std::optional<std::string> CreateDatabaseStatement(const a_create_db& cdb);

std::string UpgradeStatement(const an_upgrade_db& uinfo);

}  // namespace admintool
