// The server's code speaks of the SQL codes and results that it shares with its clients by their
// short names.
#pragma once

#include "dbwire/status.h"

namespace dbserver {

using dbwire::Code;
using dbwire::Concat;
using dbwire::Fail;
using dbwire::Result;
using dbwire::SqlError;
using dbwire::SqlState;
using dbwire::Status;

}  // namespace dbserver
