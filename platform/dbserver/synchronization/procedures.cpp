// The procedures and functions that a synchronization client calls: its state in SYS.SYSSYNC, the
// status word of its connection, the recording of commits, the references that a download may
// have broken, and the conversions between times and progress values.
#include <charconv>
#include <system_error>

#include "base/text/redo_pos.h"
#include "dbserver/catalog/catalog.h"
#include "dbserver/engine/function.h"
#include "dbserver/engine/procedure.h"
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/replication/replication.h"
#include "dbserver/rows/references.h"
#include "dbserver/sql/tokenizer.h"
#include "dbserver/synchronization/synchronization.h"
#include "dbserver/txn/transaction.h"

namespace dbserver {
namespace synchronization {
namespace {

// A progress value counts milliseconds from 1900-01-01 00:00; a timestamp counts microseconds
// from 0001-01-01 00:00.
constexpr int64_t kMicrosPerDay = int64_t{86'400} * 1'000'000;
constexpr int64_t kProgressEpoch = int64_t{693'595} * kMicrosPerDay;
// 10000-01-01 00:00, just past the last timestamp.
constexpr int64_t kTimestampEnd = int64_t{3'652'059} * kMicrosPerDay;

Result<Value> ProgressToTimestamp(Frame&, Arguments arguments) {
  const uint64_t progress = arguments[0].unsigned_integer();
  constexpr auto kLast = static_cast<uint64_t>((kTimestampEnd - kProgressEpoch) / 1000 - 1);
  if (progress > kLast) {
    return Fail(Code::kOutOfRange, "Progress ", progress, " is past the last timestamp.");
  }
  return Value::Integer(kProgressEpoch + static_cast<int64_t>(progress) * 1000, Domain::kTimestamp);
}

Result<Value> TimestampToProgress(Frame&, Arguments arguments) {
  const int64_t micros = arguments[0].integer();
  if (micros < kProgressEpoch) {
    return Fail(Code::kOutOfRange, "A progress value begins at 1900-01-01.");
  }
  return Value::Unsigned(static_cast<uint64_t>((micros - kProgressEpoch) / 1000));
}

// The column of SYS.SYSSYNC that each command of qd_sync_sub sets, and how its value is read.
enum class Form : uint8_t { kPosition, kTime, kInteger, kText };
struct Command {
  std::string_view name;
  std::string_view column;
  Form form;
};
constexpr Command kCommands[] = {
    {"SET PROGRESS", "progress", Form::kPosition},
    {"SET LOG_SENT", "log_sent", Form::kPosition},
    {"SET LASTDOWNLOADTIME", "last_download_time", Form::kTime},
    {"SET LASTUPLOADTIME", "last_upload_time", Form::kTime},
    {"SET GENERATION_NUMBER", "generation_number", Form::kInteger},
    {"SET SERVER_PROTOCOL", "server_protocol", Form::kInteger},
    {"SET EXTENDED_STATE", "extended_state", Form::kText},
};

Value PositionOrNull(uint64_t position) {
  return position == admintool::kNoRedoPos ? Value::Null(Domain::kUnsignedBigInt)
                                           : Value::Unsigned(position);
}

// A position comes as a signed number, in which -1 is "none": all bits set. None is stored as
// NULL, which is how the catalog gives it back; all bits set would not read as a signed number.
Result<Value> PositionOf(const std::string& text) {
  const char* end = text.data() + text.size();
  const auto whole = [end](std::from_chars_result read) {
    return read.ec == std::errc{} && read.ptr == end;  // out of range leaves the number unread
  };
  int64_t signed_value = 0;
  if (whole(std::from_chars(text.data(), end, signed_value))) {
    return PositionOrNull(static_cast<uint64_t>(signed_value));
  }
  uint64_t value = 0;
  if (whole(std::from_chars(text.data(), end, value))) return PositionOrNull(value);
  return Fail(Code::kConversion, "'", text, "' is no log position.");
}

// qd_sync_sub(publication id, user, command, value): changes one value of a subscription, or of
// the user's own row when the publication is NULL. It is part of the caller's transaction.
Status SyncSub(ProcedureCall& call) {
  const Row& arguments = call.arguments;
  const std::string command = arguments[2].is_null() ? "" : arguments[2].bytes();
  const Command* found = nullptr;
  for (const Command& candidate : kCommands) {
    if (SameName(candidate.name, command)) found = &candidate;
  }
  if (found == nullptr) {
    return Fail(Code::kInvalidStatement, "qd_sync_sub knows no command '", command, "'.");
  }
  if (arguments[1].is_null()) return Fail(Code::kInvalidStatement, "qd_sync_sub needs a user.");
  Value value = arguments[3];
  if (!value.is_null() && found->form == Form::kPosition) value = TRY(PositionOf(value.bytes()));
  Session& session = call.session;
  const std::string where = arguments[0].is_null()
                                ? "publication_id is null and upper(site_name) = upper(?)"
                                : "publication_id = ? and upper(site_name) = upper(?)";
  Row key;
  if (!arguments[0].is_null()) key.push_back(arguments[0]);
  key.push_back(arguments[1]);
  const std::vector<Row> rows = TRY(
      session.Query(Concat("select sync_id from SYS.SYSSYNC where type = 'D' and ", where), key));
  if (rows.empty()) {
    return Fail(Code::kItemNotFound, "There is no synchronization row for '", arguments[1].bytes(),
                "'.");
  }
  return session.Run(Concat("update SYS.SYSSYNC set ", found->column, " = ? where sync_id = ?"),
                     {value, rows[0][0]});
}

Status ConnSetStatus(ProcedureCall& call) {
  ConnectionState& state = StateOf(call.session);
  state.status =
      call.arguments[0].is_null() ? 0 : static_cast<uint32_t>(call.arguments[0].integer());
  state.status_set = true;
  return {};
}

// Gives the position from which the commits are recorded: the end of the log. The guard against
// conflicts notes no changes while nobody records, so no other transaction may have any then.
Status StartRecordingCommits(ProcedureCall& call) {
  TRY(call.session.transaction().UnsharedWriter());
  const admintool::a_redo_pos position = TRY(replication::CurrentPosition(call.session));
  StateOf(call.session).recording_commits = true;
  BeginRecording(call.session);
  call.arguments[0] = Value::Text(Concat(position));
  return {};
}

Status StopRecordingCommits(ProcedureCall& call) {
  if (StateOf(call.session).recording_commits) EndRecording(call.session);
  StateOf(call.session).recording_commits = false;
  return {};
}

// qd_check_commit(out table, out key): a foreign key that the transaction has left broken, and
// the table that holds it; both empty when there is none. Only the rows that the transaction's
// checks were put off for are looked at.
Status CheckCommit(ProcedureCall& call) {
  const std::optional<References::Violation> violation =
      TRY(call.session.references().FindViolation());
  call.arguments[0] = Value::Text(violation ? violation->table->name : "");
  call.arguments[1] = Value::Text(violation ? violation->key_name : "");
  return {};
}

}  // namespace

void RegisterProcedures(Registry& registry) {
  registry.AddProcedure(
      "qd_sync_sub(in publication_id unsigned int, in site_name varchar(128),"
      " in command varchar(32), in \"value\" long varchar)",
      Access::kDbaOnly, SyncSub);
  registry.AddProcedure("qd_conn_set_status(in status unsigned int, in apply char(1) default 'Y')",
                        Access::kDbaOnly, ConnSetStatus);
  registry.AddProcedure("qd_start_recording_commits(out log_offset varchar(128))", Access::kDbaOnly,
                        StartRecordingCommits);
  registry.AddProcedure("qd_stop_recording_commits()", Access::kDbaOnly, StopRecordingCommits);
  registry.AddProcedure("qd_check_commit(out table_name varchar(128), out key_name varchar(128))",
                        Access::kPublic, CheckCommit);
  registry.AddFunction("qd_convert_tv_progress_to_timestamp",
                       Function{.parameters = {Domain::kUnsignedBigInt},
                                .result = Returns(Domain::kTimestamp),
                                .body = ProgressToTimestamp});
  registry.AddFunction("qd_convert_timestamp_to_tv_progress",
                       Function{.parameters = {Domain::kTimestamp},
                                .result = Returns(Domain::kUnsignedBigInt),
                                .body = TimestampToProgress});
}

}  // namespace synchronization

void RegisterSynchronization(Registry& registry) {
  synchronization::RegisterCatalogTables(registry);
  synchronization::RegisterDefinitions(registry);
  synchronization::RegisterProcedures(registry);
  synchronization::RegisterConflicts(registry);
  synchronization::RegisterLogStamps(registry);
  synchronization::RegisterSynchronizedColumns(registry);
}

}  // namespace dbserver
