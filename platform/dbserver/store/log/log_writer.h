// Writes the records of the transaction log (docs/database-files.md).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/function_ref.h"
#include "dbserver/store/log/log_file.h"
#include "dbserver/store/log/records.h"

namespace dbserver {

// A scan may begin at any checkpoint and at the start of any file, knowing nothing. So the writer
// keeps track of what such a scan has been told, and tells it the rest. For one thread at a time.
class LogWriter {
 public:
  // Stores the log's new position with the database. Until it has, the records do not count.
  using Committer = admintool::FunctionRef<Status(const LogPosition&)>;

  explicit LogWriter(std::shared_ptr<LogFile> file) : file_(std::move(file)) {}

  const std::shared_ptr<LogFile>& file() const { return file_; }
  // Goes on in the empty successor of the present file.
  void ContinueIn(std::shared_ptr<LogFile> file);

  // Each of these puts its records on disk, behind any that were waiting, and then commits. After a
  // failure the log is as before, once its file has been tidied.
  Status Append(uint32_t connection, RecordSource& records, Committer commit);
  Status Checkpoint(Committer commit);
  Status Flush(Committer commit);
  // Writes nothing if the log has not heard of this server.
  Status Shutdown(Committer commit);

  // A Startup record alone is not worth a write, unless the file has no other.
  bool has_waiting_records() const { return !progress_.released.empty() || file_->empty(); }

  // The record waits for the next write.
  void Release(uint32_t connection);

 private:
  using ConnectionId = admintool::a_connection_id;

  struct Connection {
    ConnectionId id;
    bool introduced;  // since the last point at which a scan may begin
  };

  // What a failed write must take back.
  struct Progress {
    std::optional<RedoOp> opening = RedoOp::kStartup;  // the record that is yet to be written
    std::map<uint32_t, Connection> connections;
    std::vector<ConnectionId> released;
    a_redo_pos last_checkpoint = 0;
  };

  Status Write(admintool::FunctionRef<Status()> put_records, Committer commit);
  void PutWaitingRecords();
  Status PutTransaction(uint32_t connection, std::string_view user, RecordSource& records);
  Status PutInTransaction(const Record& record, ConnectionId connection);
  Result<ConnectionId> Introduce(uint32_t connection, std::string_view user);
  void PutDefinition(const Record& record, ConnectionId connection);
  void Put(const Record& record, ConnectionId connection);
  void Put(RedoOp operation, ConnectionId connection, std::string_view body = {});
  // What a long record's body holds beyond its first piece.
  Status PutRest(const Record& record);
  void AssumeNothingKnown();

  std::shared_ptr<LogFile> file_;
  Progress progress_;

  // What a scan knows.
  struct Ids {
    admintool::a_table_id table;
    ConnectionId connection;
  };
  std::optional<Ids> last_ids_;
  std::map<admintool::a_table_id, std::pair<RedoOp, std::string>> definitions_;
};

}  // namespace dbserver
