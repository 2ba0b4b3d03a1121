// The server's side of synchronization: the catalog of synchronization users, subscriptions,
// profiles, certificates and upload procedures; the statements that define them; and the
// procedures through which a synchronization client keeps its state, marks its own changes and
// checks the references of a download before it commits.
#pragma once

#include <cstdint>
#include <optional>

namespace dbserver {

class Registry;
class Session;

void RegisterSynchronization(Registry& registry);

namespace synchronization {

// What lasts over the transactions of one connection.
struct ConnectionState {
  // The word that qd_conn_set_status hands over. Bit 24: the connection's changes are not to be
  // uploaded.
  uint32_t status = 0;
  bool status_set = false;  // the log stamps the word only from then on
  // Between STOP and START SYNCHRONIZATION DELETE the connection's deletes are not uploaded.
  bool deletes_stopped = false;
  // Between qd_start_recording_commits and qd_stop_recording_commits.
  bool recording_commits = false;
};

ConnectionState& StateOf(Session& session);

inline constexpr uint32_t kNotUploaded = 0x01000000;

// Between these the connection records commits, and the guard against conflicts watches for it.
void BeginRecording(Session& session);
void EndRecording(Session& session);

// START (or STOP) SYNCHRONIZATION DELETE, logged in the caller's transaction.
void SwitchDeletes(Session& session, bool start);

// The parts of RegisterSynchronization.
void RegisterCatalogTables(Registry& registry);
void RegisterDefinitions(Registry& registry);
void RegisterProcedures(Registry& registry);
void RegisterConflicts(Registry& registry);
void RegisterLogStamps(Registry& registry);
void RegisterSynchronizedColumns(Registry& registry);

}  // namespace synchronization
}  // namespace dbserver
