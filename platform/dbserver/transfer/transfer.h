// The statements that move rows between tables and data files (docs/data-files.md).
#pragma once

namespace dbserver {

class Registry;

void RegisterLoad(Registry& registry);
void RegisterUnload(Registry& registry);

}  // namespace dbserver
