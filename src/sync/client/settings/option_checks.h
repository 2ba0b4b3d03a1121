// The contradictions among the options, checked before the run and before each synchronization.
// Every check runs and reports what it finds; the result is kSyncOk or kSyncFailed.
#pragma once

#include "sync/local/options/run_options.h"
#include "sync/report/option_report.h"

namespace admintool::sync {

int ValidateStartupCmdLine(const DbsyncStartupCmd& run, OptionReport& report);

int ValidateCmdLine(const DbsyncSyncCmd& sync, const DbsyncStartupCmd& run, OptionReport& report);

// An upload with scripted publications is sent whole and in one transaction.
int ValidateOptions(bool scripted_upload, bool transactional, uint32_t increment,
                    OptionReport& report);

}  // namespace admintool::sync
