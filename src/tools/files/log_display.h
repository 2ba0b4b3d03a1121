// What DBChangeLogName shows of log positions.
#pragma once

#include <string_view>

#include "storage/file/db_file.h"

namespace admintool {

// The positions in the header of an open database, whose definition page is `defpage`.
void DisplayOffsetInfo(const a_headpage_info& hdi, ByteView defpage, MSG_CALLBACK msgrtn);

// The extent and the use of an open log. `errorrtn` is told when its end cannot be found.
void DisplayLogFile(const a_headpage_info& hdi, std::string_view name, MSG_CALLBACK msgrtn,
                    MSG_CALLBACK errorrtn);

}  // namespace admintool
