/*
 * Holds what the replication statements share: the state of a connection, the log position to
 * record, the lookup of a remote user and the writing of Remote records. A statement typically
 * resolves its user with GetRemoteUser, changes the catalog, and then calls LogRemote.
 * RegisterReplication calls the registration function of each part on one registry.
 */
#include "dbserver/replication/replication.h"

#include "dbserver/engine/session.h"
#include "dbserver/logging/recorder.h"
#include "dbserver/store/header.h"
#include "dbserver/store/log/log_file.h"
#include "dbserver/store/store.h"
#include "dbserver/txn/transaction.h"

namespace dbserver {

namespace replication {

ConnectionState& StateOf(Session& session) { return session.State<ConnectionState>(); }

Result<admintool::a_redo_pos> CurrentPosition(Session& session) {
  // The writer must be held before the log is read. Otherwise another transaction could append in
  // between, and the position would no longer be the end.
  TRY(session.transaction().Writer());
  const std::shared_ptr<const LogFile> log = session.transaction().store().log();
  return log ? log->position().end : 0;
}

Result<RemoteUser> GetRemoteUser(Session& session, std::string_view name) {
  const User user = TRY(session.catalog().GetUser(name));
  const std::vector<Row> rows = TRY(session.Query(
      "select consolidate from SYS.SYSREMOTEUSER where user_id = ?", {Value::Integer(user.id)}));
  // A user can exist in the catalog without a row here, and is then refused just as an unknown one
  // is, with the same code.
  if (rows.empty()) {
    return Fail(Code::kUnknownUser, "User '", user.name, "' is no remote user.");
  }
  return RemoteUser{user.id, user.name, rows[0][0].bytes() == "Y"};
}

void LogRemote(Session& session, UserId user, admintool::a_co_type kind,
               std::optional<admintool::a_redo_pos> offset,
               std::optional<admintool::a_redo_pos> confirm) {
  namespace format = admintool::log_format;
  LogRecorder* recorder = LogRecorder::Of(session);
  if (recorder == nullptr) return;
  recorder->Add(RedoOp::kRemote, [&](FieldWriter& out) {
    out.Number<uint32_t>(user);
    // Presence decides the flag, not the value, so the 0 of RESEND 0 is flagged and written like
    // any other position.
    const auto marker = [](const auto& position, unsigned shift) {
      return static_cast<uint8_t>(position ? format::kRemotePositionFollows << shift : 0);
    };
    // One byte packs the kind, less one, with a flag for each position. A reader needs the flags
    // to know how many numbers follow.
    out.Number<uint8_t>(static_cast<uint8_t>((kind - 1) << format::kRemoteKindShift) |
                        marker(offset, format::kRemoteOffsetShift) |
                        marker(confirm, format::kRemoteConfirmShift));
    // The offset goes before the confirmation. With both flags set, the order is all that tells
    // them apart.
    if (offset) out.Number<uint64_t>(*offset);
    if (confirm) out.Number<uint64_t>(*confirm);
  });
}

}  // namespace replication

void RegisterReplication(Registry& registry) {
  replication::RegisterCatalogTables(registry);
  replication::RegisterCatalogUpkeep(registry);
  replication::RegisterSetup(registry);
  replication::RegisterPublications(registry);
  replication::RegisterSubscriptions(registry);
  replication::RegisterRemoteState(registry);
  replication::RegisterPublishing(registry);
  replication::RegisterAgentRegistration(registry);
  replication::RegisterMessageStore(registry);
}

}  // namespace dbserver
