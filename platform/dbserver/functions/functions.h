// The functions of the dialect's core (docs/sql.md), one group to a file.
#pragma once

namespace dbserver {

class Registry;

void RegisterDateFunctions(Registry& registry);
void RegisterNumberFunctions(Registry& registry);
void RegisterStringFunctions(Registry& registry);
void RegisterSystemFunctions(Registry& registry);

}  // namespace dbserver
