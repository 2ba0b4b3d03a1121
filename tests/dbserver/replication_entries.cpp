// Scans a log offline as a replication agent's send side does, through the SQL back-end, and prints
// each entry that reaches the output function, one to a line:
//
//   replication_entries FILE.log
//   <kind> <id> <filtered> <t if inside a trigger, else -> <text, line breaks as \x1f>
//
// Ids and filter users of all ones are printed as -1. The exit status is the scan's result.
#include <admintool/library.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "log/scanner/scanner.h"
#include "log/sql_writer/sql_backend.h"

namespace admintool::test {
namespace {

constexpr auto kKinds = std::to_array<const char*>({
    "INIT",
    "FINI",
    "COMMENT",
    "NORMAL",
    "REMOTE",
    "OLD",
    "NEW",
    "REMOVE",
    "CONNECT",
    "SQL",
    "DISCONNECT",
    "COMMIT",
    "SUBSCRIBE_BY",
    "OLD_SUBSCRIBE_BY",
    "NEW_SUBSCRIBE_BY",
    "PASSTHROUGH_SUBSCRIBE_BY",
    "SUBSCRIBE",
    "OLD_SUBSCRIBE",
    "NEW_SUBSCRIBE",
    "PASSTHROUGH_SUBSCRIBE",
    "USER",
    "PASSTHROUGH_USER",
    "DELETE",
    "SELECT_INSERT",
    "SELECT_FETCH",
    "SUBSCRIPTION",
    "START_SUB",
    "PLACE_HOLDER",
    "REPORT_CONFLICT",
    "RESOLVE_BEGIN",
    "RESOLVE_END",
    "CALL",
    "CALL_END",
    "RESET",
    "RECEIVED",
    "VLOG_INFO",
    "BLOB_RAW_DATA",
    "RELEASE",
    "LOG_STAT",
    "AUDIT",
    "TRUNCATE_OUTPUT",
    "UPDATE",
    "RESET_PUB_INFO",
    "START_SYNC",
    "STOP_SYNC",
    "GENERIC_OP",
    "RENAME_OUTPUT",
    "LOCK_TABLE",
});

long long Signed(uint32_t number) { return number == kNoSysNum ? -1LL : number; }

short PrintMessage(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  return 0;
}

int Print(const a_output_data& data, std::string& text) {
  if (!data.was_continued) text.clear();
  text.append(data.text());
  if (data.is_continued) return static_cast<int>(data.length);
  std::ranges::replace(text, '\n', '\x1f');
  const char* kind = data.op_type < kKinds.size() ? kKinds[data.op_type] : "?";
  std::printf("%s %lld %lld %c %s\n", kind, Signed(data.id), Signed(data.filtered),
              data.inside_trigger ? 't' : '-', text.c_str());
  return static_cast<int>(data.length);
}

int Scan(const char* log) {
  a_scan_log sinfo;
  sinfo.app_type = APP_DUZODERU;
  sinfo.util_name = "replication_entries";
  sinfo.read_mode = OFFLINE_MODE;
  sinfo.logname = log;
  sinfo.remove_rollback = sinfo.include_trigger_trans = sinfo.omit_comments = true;
  sinfo.qualify_owners = true;
  sinfo.blob_support = true;
  sinfo.blob_threshold_len = 256;
  sinfo.time_format = "hh:nn:ss.Ssssss";
  sinfo.date_format = "yyyy-mm-dd";
  sinfo.datetime_format = "yyyy-mm-dd hh:nn:ss.Ssssss";
  sinfo.datetimeoffset_format = "yyyy-mm-dd hh:nn:ss.Ssssss +hh:nn";
  sinfo.errorrtn = sinfo.msgrtn = sinfo.logrtn = sinfo.warningrtn = PrintMessage;
  LogSQL backend;
  std::string text;
  sinfo.log_interface = &backend;
  sinfo.output_func = [&](a_output_data& data) { return Print(data, text); };

  short rc = 0;
  ScanHandle scan = DBScanLogInit(sinfo, rc);
  if (!scan) return rc != 0 ? rc : 1;
  a_redo_pos start = 0;
  rc = DBScanLogSetStart(*scan, start);
  if (rc == 0) rc = DBScanLogPoll(*scan, 0, start, kNoRedoPos);
  return DBScanLogFini(std::move(scan), rc, true);
}

}  // namespace
}  // namespace admintool::test

int main(int argc, char** argv) {
  if (argc != 2 || DEZudidInit(nullptr) != 0) return EXIT_FAILURE;
  const int result = admintool::test::Scan(argv[1]);
  DEZudidFini(nullptr);
  return result == 0 || result == -100 ? EXIT_SUCCESS : EXIT_FAILURE;
}
