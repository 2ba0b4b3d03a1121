// The set-up of the agent's main connection: its options, what it reads of the database into the
// a_sql_info, and the registration that keeps conflicting agents off the database.
#pragma once

#include <admintool/replicate.h>

#include <string_view>

#include "replication/sql/connection.h"

namespace admintool {

// For a connected `conn`. False when the connection is not to be used; what went wrong has been
// reported, except that a conflicting agent is refused silently.
bool ConnectMain(a_sql_connect& conn, const a_remote_sql& record);

// The database's options (capabilities, compression, the yes/no options, error procedures and
// formats) into `conn`'s a_sql_info. False when a statement failed, which has been reported.
bool ReadDatabaseOptions(a_sql_connect& conn);

// Whether a database that gives `capabilities` names its publisher by the option DB_PUBLISHER.
bool IsNewCatalog(std::string_view capabilities);

// The application names under which agents register.
inline constexpr std::string_view kAppBoth = "brenvik.orv.duzoderu.both";
inline constexpr std::string_view kAppSend = "brenvik.orv.duzoderu.send";
inline constexpr std::string_view kAppReceive = "brenvik.orv.duzoderu.receive";

// Registers the agent by the sides it runs, and tells whether no conflicting agent runs.
bool RegisterApplication(a_sql_connect& conn, bool send, bool receive);

}  // namespace admintool
