// The host's command line as options of the parameter record.
#pragma once

#include <admintool/sync.h>

#include <cstddef>

namespace admintool::sync {

struct CmdLineResult {
  int code;        // SYNC_PARSE_OK, SYNC_PARSE_BAD_PARAMETER or SYNC_PARSE_LIST_SWITCH
  size_t badparm;  // the index of the bad argument
};

// Reads argv[1] on. Values are stored as pointers into `argv`, some shortened in place.
CmdLineResult ParseCommandLine(a_sync_db& record, char** argv, DbsyncParseCmdlineInfo& info);

}  // namespace admintool::sync
