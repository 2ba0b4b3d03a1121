// The server's own records, connections, transactions and statements.
#include <string>

#include "log/scanner/records/definitions.h"
#include "log/scanner/records/values.h"
#include "log/scanner/replay/handlers.h"

namespace admintool::replay {
namespace {

// Up to this version a checkpoint record holds just a date; later ones hold the larger form that
// `ReadCheckpoint` reads.
constexpr uint16_t kLastVersionWithBareCheckpoints = 37;

// Does nothing in a trial, so callers need no test of their own before they record a user.
void SetUser(a_readlog_info& scan, const Log_ident& user) {
  if (!scan.recovering) scan.users.RL_AddUser(scan.curr_conn(), user.name);
}

// Shared by the User record and by the statement text that stands for a change of user. A record
// without a connection has nothing to switch to.
void ChangeUser(a_readlog_info& scan, const Log_ident& user) {
  if (scan.curr_conn() != 0) scan.connections.Switch();
  SetUser(scan, user);
}

void ReplayCheckpoint(a_readlog_info& scan, bool starts_lazy_one) {
  const bool bare = scan.pages.header().version <= kLastVersionWithBareCheckpoints;
  const a_date date = bare ? scan.reader.RL_ReadDate() : scan.reader.ReadCheckpoint().date;
  if (scan.recovering) return;

  // Set before the call below, so that the starting checkpoint is itself reported as unfinished.
  // The flag stays until `FinishCheckpoint`, so a plain checkpoint in between is reported as
  // unfinished too.
  if (starts_lazy_one) scan.last_checkpoint_is_unfinished = true;
  scan.back_end().LogSetDate(date);
  scan.connections.ProvideChronologicalStore();
  scan.back_end().LogCheckpoint(DateText(scan, date), date, scan.position(),
                                scan.last_checkpoint_is_unfinished, false);
}

}  // namespace

void Startup(a_readlog_info& scan) {
  scan.back_end().LogSetDate(scan.reader.RL_ReadDate());
  // Shuts down first, since the log need not hold a Shutdown record before this one.
  scan.connections.do_shutdown(true);
  scan.connections.do_startup();
}

void StartupAfterRename(a_readlog_info& scan) {
  scan.back_end().LogSetDate(scan.reader.RL_ReadDate());
  if (scan.recovering) return;
  // Unlike `Startup`, this shuts nothing down, and it starts up only if the log is not read
  // online.
  if (!scan.pages.online()) scan.connections.do_startup();
  scan.connections.Deactivate();
}

void Shutdown(a_readlog_info& scan) {
  // The date is not used, but must be read to reach the next record.
  scan.reader.RL_ReadDate();
  scan.connections.do_shutdown(true);
}

void Checkpoint(a_readlog_info& scan) { ReplayCheckpoint(scan, false); }

void StartCheckpoint(a_readlog_info& scan) { ReplayCheckpoint(scan, true); }

// The record holds a bare date in every version, unlike that of a checkpoint. The flag is cleared
// last, which makes the checkpoints after this one count as finished again.
void FinishCheckpoint(a_readlog_info& scan) {
  const a_date date = scan.reader.RL_ReadDate();
  if (scan.recovering) return;
  scan.connections.ProvideChronologicalStore();
  scan.back_end().LogCheckpoint(DateText(scan, date), date, scan.position(), true, true);
  scan.last_checkpoint_is_unfinished = false;
}

void Connect(a_readlog_info& scan) {
  const Log_ident user = scan.reader.RL_ReadID();
  const a_date date = scan.reader.RL_ReadDate();
  // Comes after both reads, so a record that breaks off in the middle begins no connection.
  scan.connections.Begin();
  SetUser(scan, user);
  scan.back_end().LogConnect(DateText(scan, date), IdentifierValue(user));
}

void Release(a_readlog_info& scan) {
  scan.reader.RL_ReadDate();
  scan.connections.Require();
  scan.connections.End();
}

void User(a_readlog_info& scan) { ChangeUser(scan, scan.reader.RL_ReadID()); }

void BeginTransaction(a_readlog_info& scan) {
  // Asked before `Require`, which may itself change which connection is active.
  const bool was_active = scan.connections.active_conn() != 0;
  scan.connections.Require();
  scan.back_end().LogBeginTransaction(was_active);
}

void ContinueTransaction(a_readlog_info& scan) {
  scan.connections.Require();
  const Log_ident user = scan.reader.RL_ReadID();
  const a_redo_pos position = scan.reader.ReadPosition();
  SetUser(scan, user);
  scan.back_end().LogContTransaction(IdentifierValue(user), position);
}

void Commit(a_readlog_info& scan) {
  scan.connections.Require();
  scan.connections.Commit(scan.position());
}

void CommitWithExtraBytes(a_readlog_info& scan) {
  scan.connections.Require();
  // Taken before the skip, which moves the stream. Both kinds of commit so report the position at
  // which their handler starts.
  const a_redo_pos position = scan.position();
  scan.stream.RL_Skip(scan.reader.RL_ReadShort());
  scan.connections.Commit(position);
}

void Rollback(a_readlog_info& scan) {
  scan.connections.Require();
  scan.connections.Rollback();
}

// All fields are read before the text is judged, so the stream is behind the record on each way
// out. The second block has its own length and is passed over unread. A text equal to
// `kUserChangeText` is no statement but a change of user, and statements inside a refresh are not
// reported.
void Text(a_readlog_info& scan) {
  RecordReader& reader = scan.reader;
  const Log_ident user = reader.RL_ReadID();
  const std::string text = reader.RL_ReadLString();
  scan.stream.RL_Skip(reader.ReadLength());
  const bool local = reader.ReadFlag();
  const bool remote = reader.ReadFlag();
  const bool hidden = reader.ReadFlag();
  if (text == log_format::kUserChangeText) return ChangeUser(scan, user);

  scan.connections.Require();
  if (scan.connections.InsideRefresh()) return;
  scan.back_end().LogText(local, remote, hidden, IdentifierValue(user), LogOpValueInitRef(text));
}

void TextWithoutCommit(a_readlog_info& scan) {
  scan.connections.Require();
  // Read only to get to the text behind it.
  scan.reader.RL_ReadID();
  const std::string text = scan.reader.RL_ReadLString();
  scan.back_end().LogTextNoCommit(LogOpValueInitRef(text));
}

// This and the next handler report nothing, but must consume their whole record, or the next one
// would be read from the middle of it. Here a short comes first, then a length and that many
// bytes.
void SkipPrepare(a_readlog_info& scan) {
  scan.reader.RL_ReadShort();
  scan.stream.RL_Skip(scan.reader.RL_ReadLong());
}

void SkipSequenceValue(a_readlog_info& scan) {
  scan.reader.RL_ReadID();
  scan.reader.RL_ReadID();
  scan.reader.RL_ReadSignedBig();
}

}  // namespace admintool::replay
