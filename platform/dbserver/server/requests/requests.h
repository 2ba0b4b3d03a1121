#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "dbserver/server/connections/connection.h"
#include "dbserver/server/requests/host_values.h"
#include "dbserver/server/requests/result_frame.h"

namespace dbserver {

struct BackupAnswer;

// Carries out the requests of one connection, and keeps its prepared statements and cursors.
class Requests {
 public:
  Requests(Connection& connection, ResultFrame& result)
      : connection_(connection),
        session_(connection.session()),
        result_(result),
        values_(connection) {}

  // `frame` is a whole request. One that is malformed gives Code::kProtocol.
  Status Serve(admintool::ByteView frame);
  // After a request has succeeded: while the client works through a block of rows, makes the next.
  void WorkAhead();

 private:
  struct StatementEntry {
    Prepared statement;
    bool goes_with_cursor = false;
  };

  // The bytes of the value that is being read in pieces.
  struct LongValue {
    int64_t row;
    int32_t column;
    uint16_t type;
    std::string bytes;
  };

  struct CursorEntry {
    uint16_t statement = dbwire::kNoStatement;
    Prepared opened_statement;
    std::unique_ptr<Cursor> rows;  // null while it is closed
    int64_t position = -1;
    std::optional<LongValue> long_value;
  };

  // Fetched rows in the client's form. They hold only from one fetch to the very next request.
  struct Block {
    Cursor* rows = nullptr;
    int64_t first = 0;
    int64_t count = 0;
    std::vector<Target> targets;
    std::vector<HostValues::TargetForm> forms;  // of the targets
    size_t head = 0;                            // the most that a target takes of a long value
    WireBytes bytes;
    bool invites_next = false;
  };

  Status Dispatch(dbwire::Request request);
  Status ReportLoss(dbwire::Request request);
  // To be asked once a request's fields are read, before anything is done with them.
  Status Parsed() const;
  std::string ReadName() { return connection_.FromClient(dbwire::ReadText(in_)); }
  Result<size_t> CheckRows(int32_t rows) const;
  Status Answer(const Outcome& outcome, std::span<const Target> targets);

  Status AssignVariable(const std::string& name, const Value& value);
  Status OutputIntoVariable();

  Status CheckCommit();
  Status SetOption();
  Status GetOption();
  Status SetCharset();
  Status Convert();
  Status Backup();
  Status WritePagesAhead(const BackupAnswer& answer, std::span<const Target> targets);

  Result<Prepared> FindStatement(uint16_t number) const;
  Result<uint16_t> FreeStatementNumber();
  void WriteDescription(const Description& description, uint8_t sides, bool user_types);
  Status ExecuteText();
  Status Prepare();
  Status Describe();
  Status Execute();
  Status Drop();

  void MoveCursors();
  Result<CursorEntry*> FindCursor(const std::string& name);
  Result<CursorEntry*> ReadOpenCursor();
  Status CheckCurrent(const CursorEntry& cursor, int32_t column);
  Result<const Value*> CurrentValue(CursorEntry& cursor, int32_t column);
  // The same without a copy, valid until the cursor's rows are read again. A long value may be a
  // head without bytes, which tells only its length.
  Result<ValueView> CurrentView(CursorEntry& cursor, int32_t column);
  Status Declare(const std::string& name, uint16_t statement);
  Status Open();
  Status FillBlock(int64_t wanted, bool read_ahead);
  Status AppendRows(int64_t wanted, bool read_ahead);
  // Gives whether the block takes another row after it.
  Result<bool> AppendRow(std::span<const ValueView> row, int64_t wanted, bool read_ahead);
  // The row as ViewHeads gives it, but with its long values whole where the targets need them so.
  Result<std::span<const ValueView>> ViewForTargets(int64_t index);
  // Whether a row from ViewHeads can be sent as it is, or needs its long values whole.
  bool TakesHeads(std::span<const ValueView> row) const;
  Status Fetch();
  Status FetchIntoVariable();
  Status GetData();
  // The bytes from `offset` on, cut to `room`, as the answer to GET DATA.
  Status WritePiece(std::string_view bytes, int64_t offset, size_t room);
  Status Put();
  Status Update();
  Status Delete();
  Status Explain();
  Status Resume();
  Status Close();

  Connection& connection_;
  ClientSession& session_;
  ResultFrame& result_;
  HostValues values_;
  ByteReader in_{{}};
  Row inputs_;
  Block block_;
  Row outputs_for_variables_;  // of the last answer, if it had a DT_VARIABLE target
  std::map<uint16_t, StatementEntry> statements_;
  uint16_t last_statement_ = dbwire::kNoStatement;
  std::map<std::string, CursorEntry> cursors_;  // by folded name
  std::string page_head_;  // attached to the answer, so it lasts until that is sent
};

}  // namespace dbserver
