#pragma once

#include "dbserver/unload/script.h"
#include "dbserver/unload/selection.h"

namespace dbserver {

// What qd_unload_build_definitions has worked out, and keeps in the session for later calls.
struct Definitions {
  Selection selection;
  ReloadScript script;
};

// Fails if that procedure has not run.
Result<const Definitions*> BuiltDefinitions(Session& session);

}  // namespace dbserver
