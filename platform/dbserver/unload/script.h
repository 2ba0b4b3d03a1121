#pragma once

#include <string>

#include "dbserver/unload/selection.h"

namespace dbserver {

// The script that makes the selected objects in another database, in the order in which it runs.
struct ReloadScript {
  std::string preload;  // users, options and tables; then the LOADs, if there are data files
  std::string indexes;
  std::string postload;  // foreign keys, procedures, views, triggers and passwords
};

// The names of the data files begin with `directory`.
Result<ReloadScript> WriteReloadScript(Session& session, const Selection& selection,
                                       const std::string& directory);

}  // namespace dbserver
