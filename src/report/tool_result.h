#pragma once

#include <admintool/results.h>

namespace admintool {

// How an operation ended. Whoever produces a failure has already reported it.
enum class [[nodiscard]] ToolResult : short{
    kOk = ADMINTOOL_OK,
    kFailed = ADMINTOOL_FAILED,
    kProblemsFound = ADMINTOOL_PROBLEMS_FOUND,
    kFileError = ADMINTOOL_FILE_ERROR,
    kOutOfMemory = ADMINTOOL_OUT_OF_MEMORY,
    kStopped = ADMINTOOL_STOPPED,
    kNoConnection = ADMINTOOL_NO_CONNECTION,
    kObsolete = ADMINTOOL_OBSOLETE,
    kLogInUse = ADMINTOOL_LOG_IN_USE,
    kBadOptions = ADMINTOOL_BAD_OPTIONS,
};

}  // namespace admintool
