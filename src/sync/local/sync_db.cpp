// The object itself, its parameters and the accessors that need more than a field.
#include "sync/local/sync_db.h"

#include <utility>

namespace admintool::sync {

SyncDB::SyncDB(VerbosityInfo* verbosity, SyncError* errObj, const char* encryption_key)
    : _encryptionKey(encryption_key != nullptr ? encryption_key : ""),
      _verbosity(verbosity),
      _errObj(errObj) {}

SyncDB::~SyncDB() = default;

std::string SyncDB::GetConnectString() const { return mainConnectString(); }

std::string SyncDB::mainConnectString() const {
  const std::lock_guard lock(_connectParmsMutex);
  return _dbConnectString;
}

a_string_parms SyncDB::mainParameters() const {
  const std::lock_guard lock(_connectParmsMutex);
  return _dbStringParm;
}

}  // namespace admintool::sync
