/*
 * Turns records into the bytes of the log and makes each batch take effect as a whole or not at
 * all. Write puts the waiting records and then the caller's, syncs the file, has the database
 * commit the new position and only then confirms it; a failure anywhere takes the file and
 * `progress_` back. Records leave out the table and connection if these are the same as before,
 * and definitions are not repeated. What the log is assumed to know is forgotten at each
 * checkpoint, opening record and failure.
 */
#include "dbserver/store/log/log_writer.h"

#include <algorithm>
#include <array>
#include <set>

#include "locale/datetime/clock.h"

namespace dbserver {
namespace {

using admintool::kNoSysNum;
namespace format = admintool::log_format;

// Marks records that belong to no connection. Introduce gives out numbers from 1 up.
constexpr admintool::a_connection_id kNoConnection = 0;

// A record that is compared or kept, as a definition is, is needed whole: its pieces are taken into
// `whole`.
Result<Record> Whole(const Record& record, std::string& whole) {
  // A record without further pieces is returned as it is. Otherwise the result points into
  // `whole`, which must outlive it.
  if (record.rest == nullptr) return record;
  whole = record.body;
  for (;;) {
    const std::string_view piece = TRY(record.rest->NextPiece());
    if (piece.empty()) return Record{record.operation, record.table, whole};
    whole += piece;
  }
}

std::string Now() {
  std::string date;
  FieldWriter(date).Number<uint32_t>(admintool::jdate_to_db(admintool::jnow()));
  return date;
}

}  // namespace

void LogWriter::ContinueIn(std::shared_ptr<LogFile> file) {
  file_ = std::move(file);
  // The record is put by the next Write, ahead of all others in the new file.
  progress_.opening = RedoOp::kStartupAfterRename;
}

Status LogWriter::Write(admintool::FunctionRef<Status()> put_records, Committer commit) {
  progress_.last_checkpoint = file_->position().last_checkpoint;
  // A copy to return to, since putting records changes connections, released numbers and the
  // checkpoint.
  Progress before = progress_;
  // The lambda catches each early return, so that every failure passes through the steps below.
  Status status = [&]() -> Status {
    try {
      PutWaitingRecords();
      TRY(put_records());
      const LogPosition position = TRY(file_->Sync(progress_.last_checkpoint));
      // The commit comes after the sync, so the database never names a position that is not on
      // disk, and before Confirm, so readers never see records that it has not committed.
      TRY(commit(position));
      file_->Confirm(position);
      return {};
    } catch (const std::bad_alloc&) {
      return Fail(Code::kOutOfMemory, "The server is out of memory.");
    }
  }();
  if (status.ok()) return status;
  // What has reached the disk stays there until LogFile::Tidy.
  file_->Retract();
  progress_ = std::move(before);
  // `last_ids_` and `definitions_` are not part of `progress_` and may describe records that were
  // just forgotten. Putting a definition again is harmless, leaving one out is not.
  AssumeNothingKnown();
  return status;
}

void LogWriter::PutWaitingRecords() {
  if (progress_.opening) {
    // The opening record and the one after it each carry their table and connection in full.
    AssumeNothingKnown();
    Put(*std::exchange(progress_.opening, std::nullopt), kNoConnection, Now());
    last_ids_.reset();
  }
  // Introduce may give a released number to another connection in this same write, so its release
  // has to stand in the log first.
  for (const ConnectionId id : std::exchange(progress_.released, {})) {
    Put(RedoOp::kRelease, id, Now());
    last_ids_.reset();
  }
}

Status LogWriter::Append(uint32_t connection, RecordSource& records, Committer commit) {
  const auto put_records = [&]() -> Status {
    while (const std::optional<Record> record = TRY(records.Next())) {
      // This record begins a transaction, its body names the user, and all that follows in
      // `records` belongs to it. Records before it are put without a connection.
      if (record->operation == RedoOp::kConnect) {
        std::string whole;
        return PutTransaction(connection, std::string(TRY(Whole(*record, whole)).body), records);
      }
      Put(*record, kNoConnection);
      if (record->rest != nullptr) TRY(PutRest(*record));
    }
    return {};
  };
  return Write(put_records, commit);
}

// The records held in memory, which are most of them, are taken all at once.
Status LogWriter::PutTransaction(uint32_t connection, std::string_view user,
                                 RecordSource& records) {
  const ConnectionId id = TRY(Introduce(connection, user));
  Put(RedoOp::kBeginTransaction, id);
  for (;;) {
    // Held records are used up before Next is asked for one, which keeps them in order. Next may
    // leave more of them held, so both are tried in turn until it has none.
    for (std::string_view held = records.TakeHeld(); !held.empty();) {
      TRY(PutInTransaction(TakeRecord(held), id));
    }
    const std::optional<Record> record = TRY(records.Next());
    if (!record) break;
    TRY(PutInTransaction(*record, id));
  }
  Put(RedoOp::kCommit, id);
  return {};
}

Status LogWriter::PutInTransaction(const Record& record, ConnectionId connection) {
  if (record.operation == RedoOp::kDefineTable || record.operation == RedoOp::kReplicateTable) {
    std::string whole;
    PutDefinition(TRY(Whole(record, whole)), connection);
  } else {
    Put(record, connection);
    if (record.rest != nullptr) TRY(PutRest(record));
  }
  // After such a record no definition counts as known, and the next one of each table is put in
  // full.
  if (record.operation == RedoOp::kText) definitions_.clear();
  return {};
}

// The server's connection numbers only grow, while the log has 16 bits for them.
Result<LogWriter::ConnectionId> LogWriter::Introduce(uint32_t connection, std::string_view user) {
  if (const auto known = progress_.connections.find(connection);
      known != progress_.connections.end()) {
    // The connection has its number, but the user was forgotten since. A kUser record names the
    // user again under the same number.
    if (!std::exchange(known->second.introduced, true)) Put(RedoOp::kUser, known->second.id, user);
    return known->second.id;
  }
  // Finds the lowest free number: with 1, 2 and 4 taken, it is 3.
  std::set<ConnectionId> taken;
  for (const auto& [number, other] : progress_.connections) taken.insert(other.id);
  ConnectionId id = 1;
  while (taken.contains(id)) ++id;
  // With all of 1 to 65535 taken, the 16-bit count wraps to 0, which is never in `taken` and so
  // ends the search.
  if (id == kNoConnection) {
    return Fail(Code::kTooManyConnections, "The log has no number left for a connection.");
  }
  progress_.connections[connection] = {id, true};
  Put(RedoOp::kConnect, id, Concat(user, Now()));
  return id;
}

void LogWriter::PutDefinition(const Record& record, ConnectionId connection) {
  auto& [operation, body] = definitions_[record.table];
  // The operation is compared too, so a table that begins to be replicated is put again though its
  // body is the same.
  if (operation == record.operation && body == record.body) return;
  operation = record.operation;
  body = record.body;
  // A replicated table takes two records: its definition, and a second one without a body that
  // marks it.
  Put({RedoOp::kDefineTable, record.table, record.body}, connection);
  if (operation == RedoOp::kReplicateTable) Put({operation, record.table, {}}, connection);
}

// No transaction is ever open in the log, so the oldest one begins at the checkpoint itself.
Status LogWriter::Checkpoint(Committer commit) {
  const auto put_records = [this] {
    // Has to be asked here and not before Write, which may put waiting records first. It is where
    // the checkpoint record itself will begin.
    const a_redo_pos position = file_->next_position();
    std::string body = Now();
    FieldWriter fields(body);
    // Writes the previous checkpoint and keeps the new one for Sync. If the last was at 5000 and
    // this one is at 9000, the record holds 5000 and then 9000, which links the checkpoints
    // backwards.
    fields.Number<a_redo_pos>(std::exchange(progress_.last_checkpoint, position));
    fields.Number<a_redo_pos>(position);
    last_ids_.reset();
    Put(RedoOp::kCheckpoint, kNoConnection, body);
    // A reader that starts at the checkpoint has seen nothing before it, so users and definitions
    // must be given again after it.
    AssumeNothingKnown();
    return Status();
  };
  return Write(put_records, commit);
}

// Puts only the waiting records. The commit is called even if there are none.
Status LogWriter::Flush(Committer commit) {
  return Write([] { return Status(); }, commit);
}

Status LogWriter::Shutdown(Committer commit) {
  // The startup record is still waiting, so nothing was written since the start and there is
  // nothing to close. `commit` is not called then.
  if (progress_.opening == RedoOp::kStartup) return {};
  const auto put_records = [this] {
    Put(RedoOp::kShutdown, kNoConnection, Now());
    return Status();
  };
  return Write(put_records, commit);
}

void LogWriter::Release(uint32_t connection) {
  // Only notes the number, and the next Write puts the record. A connection that never wrote has
  // no entry and leaves no trace.
  const auto node = progress_.connections.extract(connection);
  if (node) progress_.released.push_back(node.mapped().id);
}

void LogWriter::Put(RedoOp operation, ConnectionId connection, std::string_view body) {
  Put({operation, kNoSysNum, body}, connection);
}

void LogWriter::Put(const Record& record, ConnectionId connection) {
  const admintool::a_table_id last_table = last_ids_ ? last_ids_->table : 0;
  // A record without a table takes over the last one, so that no table needs to be written for it.
  const Ids ids{record.table == kNoSysNum ? last_table : record.table, connection};
  // After table 7 and connection 2, another record for both has a head of one byte, and one for
  // connection 3 has three. Without `last_ids_` both are written.
  const bool same_table = last_ids_ && ids.table == last_table;
  const bool same_connection = last_ids_ && connection == last_ids_->connection;
  last_ids_ = ids;

  std::array<char, 1 + sizeof(admintool::a_table_id) + sizeof(ConnectionId)> head;
  char* end = head.data();
  *end++ = static_cast<char>(static_cast<uint8_t>(record.operation) |
                             (same_table ? format::kSameTable : 0) |
                             (same_connection ? format::kSameConnection : 0));
  if (!same_table)
    end = std::copy_n(reinterpret_cast<const char*>(&ids.table), sizeof ids.table, end);
  if (!same_connection) {
    end = std::copy_n(reinterpret_cast<const char*>(&connection), sizeof connection, end);
  }
  file_->Put({head.data(), end}, record.body);
}

Status LogWriter::PutRest(const Record& record) {
  if (record.rest == nullptr) return {};
  for (;;) {
    const std::string_view piece = TRY(record.rest->NextPiece());
    // An empty piece marks the end. Each piece is handed on before the next is asked for, so the
    // record is never held whole here.
    if (piece.empty()) return {};
    file_->Put(piece);
  }
}

void LogWriter::AssumeNothingKnown() {
  last_ids_.reset();
  definitions_.clear();
  // Connections keep their numbers, and only their users are named again when they next write.
  for (auto& [number, connection] : progress_.connections) connection.introduced = false;
}

}  // namespace dbserver
