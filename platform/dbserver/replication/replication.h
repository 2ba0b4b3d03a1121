// The server's side of message replication: the catalog of remote users, message types,
// publications and subscriptions; the statements that set them up and keep each remote user's
// positions; what the log says of published rows; and the registration of replication agents.
//
// Log positions are unsigned integers in the catalog. A position that a statement records is the
// end of the log once its transaction holds the writer: at or before the transaction's own
// records, with no other transaction's between.
#pragma once

#include <optional>
#include <string>

#include "base/text/redo_pos.h"
#include "dbserver/catalog/definitions.h"
#include "dbserver/types/status.h"
#include "storage/log_records.h"

namespace dbserver {

class Registry;
class Session;

void RegisterReplication(Registry& registry);

namespace replication {

// What lasts over the transactions of one connection.
struct ConnectionState {
  // Named by REMOTE USER: whose messages the connection applies.
  std::optional<UserId> remote_user;
  bool remote_is_consolidated = false;

  enum class Passthrough : uint8_t { kOff, kAlso, kOnly };
  Passthrough passthrough = Passthrough::kOff;
};

ConnectionState& StateOf(Session& session);

// The end of the log, or 0 for a database without one. Takes the writer.
Result<admintool::a_redo_pos> CurrentPosition(Session& session);

struct RemoteUser {
  UserId id = 0;
  std::string name;
  bool consolidated = false;
};

// Fails unless `name` is a remote or the consolidated user.
Result<RemoteUser> GetRemoteUser(Session& session, std::string_view name);

// Adds a Remote record of `kind` to the transaction. No position: none is logged.
void LogRemote(Session& session, UserId user, admintool::a_co_type kind,
               std::optional<admintool::a_redo_pos> offset = std::nullopt,
               std::optional<admintool::a_redo_pos> confirm = std::nullopt);

// The parts of RegisterReplication.
void RegisterCatalogTables(Registry& registry);
void RegisterCatalogUpkeep(Registry& registry);
void RegisterSetup(Registry& registry);
void RegisterPublications(Registry& registry);
void RegisterSubscriptions(Registry& registry);
void RegisterRemoteState(Registry& registry);
void RegisterPublishing(Registry& registry);
void RegisterAgentRegistration(Registry& registry);
void RegisterMessageStore(Registry& registry);

}  // namespace replication
}  // namespace dbserver
