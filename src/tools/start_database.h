#pragma once

#include <admintool/connect.h>

namespace admintool {

// The first half of StopDatabase: the area stays initialized.
void DisconnectFromDatabase(a_start_db& start);

}  // namespace admintool
