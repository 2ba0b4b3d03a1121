// The audit trail. While the option Auditing is on for PUBLIC, the transaction log also gets
// logins, changes of the schema and of options, and the texts given to qd_audit_string.
#pragma once

#include "dbserver/types/status.h"

namespace dbserver {

class Registry;
class Session;
class Store;

void RegisterAuditing(Registry& registry);

// A login that cannot be recorded must be refused.
Status AuditLogin(Session& session);
Status AuditFailedLogin(Store& store);

}  // namespace dbserver
