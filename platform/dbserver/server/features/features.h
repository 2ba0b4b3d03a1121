// The parts of the dialect that concern the server rather than one database's contents.
#pragma once

namespace dbserver {

class Registry;

void RegisterCreateDatabase(Registry& registry);
// LOCK TABLE, LOCK FEATURE, DROP CONNECTION and qd_locks.
void RegisterLocking(Registry& registry);
// The properties of the server, its databases and connections; qd_conn_info and qd_server_option.
void RegisterServerState(Registry& registry);

// All that the server adds to the dialect's core.
void RegisterFeatures(Registry& registry);

}  // namespace dbserver
