// The core of the SYS catalog.
#pragma once

#include <string_view>

#include "dbserver/types/status.h"

namespace dbserver {

class Registry;
class Session;
struct CatalogOptions;

// The product version that a database of the current or of the older generation reports.
std::string_view ProductVersion(bool older_generation);

void RegisterCatalog(Registry& registry);

// Creates and fills all registered tables in an empty database. Needs the schema writer.
Status InstallCatalog(Session& session, const CatalogOptions& options);
// Creates, empty, the registered tables and views that the database lacks. Needs the same.
Status AddMissingSystemTables(Session& session);

}  // namespace dbserver
