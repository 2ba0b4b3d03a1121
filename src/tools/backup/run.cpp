/*
 * Surrounds each form of backup with a connection, an audit entry and a closing message, and gives
 * it its means of reporting. Run connects, calls the form, and then do_cleanup disconnects and
 * turns the form's answer and the interrupt byte into a ToolResult. Errors go to errorrtn even in
 * a quiet run, whereas Note and the progress functions then stay silent.
 */
#include "tools/backup/run.h"

#include <algorithm>
#include <atomic>

#include "base/text/ascii.h"
#include "messages/backup.h"
#include "messages/sql.h"
#include "report/exported.h"
#include "sql/audit.h"
#include "sql/cursors/sqlca_calls.h"
#include "sql/server_messages.h"

namespace admintool {
namespace {

constexpr uint32_t kAllPercent = 100;

// That of the run which has connected last.
std::atomic<MSG_CALLBACK> status_callback = nullptr;

void BackupMessage(SQLCA& /*ca*/, const std::string& text) { Message(status_callback, "%1", text); }

}  // namespace

ToolResult a_backup_info::Run(FunctionRef<bool(a_backup_info&)> form, const Endings& endings) {
  if (const ToolResult connected = do_connect(); connected != ToolResult::kOk) return connected;
  if (IsAudited() && !AuditUsageOnline("DAZEREVI", db_.ca())) {
    Check(db_.status());
    return ToolResult::kFileError;
  }

  const bool okay = form(*this);
  // The form has returned and has joined any reader thread, so the connection belongs to this
  // thread again.
  if (interrupted()) db_.Cancel();
  if (okay && parms_.truncate_log && IsAudited()) AuditTruncationOnline(db_.ca());
  return do_cleanup(okay, endings);
}

ToolResult a_backup_info::do_connect() {
  if (!db_.Init()) {
    Fail(msg::kClientLibraryNotStarted);
    return ToolResult::kFailed;
  }
  // BackupMessage is given no run, so it finds the callback in this variable, which must be set
  // before OnMessage registers the function.
  status_callback = parms_.statusrtn;
  if (!tools_string_connect(db_.ca(), TextOrEmpty(parms_.connectparms), /*ignore_flagger=*/true)) {
    Check(db_.status());
    return ToolResult::kNoConnection;
  }
  db_.OnMessage(ForwardServerMessage<BackupMessage>);
  return ToolResult::kOk;
}

ToolResult a_backup_info::do_cleanup(bool okay, const Endings& endings) {
  // A failed rollback is reported but does not change the result.
  Check(db_.Rollback());
  db_.Fini();
  // An interrupt outranks success: a form that finished just before the byte was set still ends as
  // kStopped.
  if (interrupted()) {
    Note(endings.interrupted);
    return ToolResult::kStopped;
  }
  Note(okay ? endings.completed : endings.failed);
  return okay ? ToolResult::kOk : ToolResult::kFailed;
}

bool a_backup_info::IsAudited() {
  std::string setting;
  return db_.GetOption("public", "auditing", setting) && EqualsIgnoreCase(setting, "ON");
}

std::optional<std::string> a_backup_info::GetLogName(bool mirror) {
  std::string name;
  if (!Check(db_.Select({name}, "SELECT db_property( ? )", mirror ? "LogMirrorName" : "LogName"))) {
    return std::nullopt;
  }
  return name;
}

bool a_backup_info::Check(const sql::Status& status) const {
  if (status.failed()) Message(parms_.errorrtn, "%1", status.message());
  return !status.failed();
}

void a_backup_info::ShowProgress(uint32_t pages_done, uint32_t pages_expected) const {
  if (parms_.quiet) return;
  // A log can outgrow its expected size, so the total is never below the pages done, nor below 1,
  // as it is a divisor. 50 of 200 pages give 25 percent; 120 of 100 are shown as 120 of 120. The
  // product is 64 bits wide because 32 would overflow from 42949673 pages on.
  const uint32_t total = std::max({pages_expected, pages_done, 1U});
  MessageByID(parms_.statusrtn, msg::kBackupProgress, pages_done, total,
              uint64_t{pages_done} * kAllPercent / total);
}

void a_backup_info::EndProgress(uint32_t pages_done) const {
  if (!parms_.quiet) Message(parms_.statusrtn, nullptr);
  Note(msg::kBackupProgress, pages_done, pages_done, kAllPercent);
}

}  // namespace admintool
