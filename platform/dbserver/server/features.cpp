#include "dbserver/server/features.h"

namespace dbserver {

void RegisterFeatures(Registry& registry) {
  RegisterCreateDatabase(registry);
  RegisterLocking(registry);
  RegisterServerState(registry);
}

}  // namespace dbserver
