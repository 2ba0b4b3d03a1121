// What stands between the host program and every exported function:
//
//   short DBErase(const an_erase_db* einfo) { return admintool::RunExported(einfo,
//   admintool::Erase); }
#pragma once

#include "base/function_ref.h"
#include "base/types.h"
#include "report/reports.h"
#include "report/tool_result.h"

namespace admintool {

// Runs `body` in an exit frame and lets nothing escape. Gives the body's result, or the status of a
// `suicide` that no inner frame caught. An exception is reported to `errorrtn`, and gives
// kOutOfMemory or kFailed. The routine of a thread of our own needs this as well.
int RunGuarded(MSG_CALLBACK errorrtn, FunctionRef<int()> body);

// Checks the record's `version`, then runs `operation(*record)` as RunGuarded does. The operation
// gives a ToolResult or a number. A null record, or one of another version, gives kFailed.
template <typename Record, typename Operation>
short RunExported(Record* record, Operation&& operation) {
  if (record == nullptr) return ADMINTOOL_FAILED;
  return static_cast<short>(RunGuarded(record->errorrtn, [&]() -> int {
    if (record->version == ADMINTOOL_VERSION) return static_cast<int>(operation(*record));
    BadVersion(record->version, record->errorrtn);
    return ADMINTOOL_FAILED;
  }));
}

// A text field of a record, where null reads as empty.
inline const char* TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace admintool
