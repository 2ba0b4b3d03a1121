/*
 * Fills the registry it is given by passing it to one registration function after another. Those
 * for creating databases, locking and server state are declared in this directory's own header,
 * and the rest belong to other parts of the server. Nothing is returned, so no failure is reported
 * here.
 */
#include "dbserver/server/features/features.h"

#include "dbserver/backup/backup.h"
#include "dbserver/logging/logging.h"
#include "dbserver/replication/replication.h"
#include "dbserver/synchronization/synchronization.h"
#include "dbserver/transfer/transfer.h"
#include "dbserver/unload/migration.h"
#include "dbserver/upkeep/dbspaces.h"
#include "dbserver/upkeep/upkeep.h"

namespace dbserver {

void RegisterFeatures(Registry& registry) {
  RegisterCreateDatabase(registry);
  RegisterLocking(registry);
  RegisterServerState(registry);
  RegisterLogging(registry);
  RegisterReplication(registry);
  RegisterSynchronization(registry);
  RegisterBackup(registry);
  RegisterLoad(registry);
  RegisterUnload(registry);
  RegisterUnloadProcedures(registry);
  RegisterVerification(registry);
  RegisterDbspaces(registry);
  RegisterFileProperties(registry);
  RegisterPageUsage(registry);
  RegisterUpgrade(registry);
  RegisterValidation(registry);
}

}  // namespace dbserver
