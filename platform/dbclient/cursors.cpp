/*
 * Opens cursors and moves through their rows, with the position kept on this side. A fetch works
 * out its first row, then takes rows from the cursor's block and asks the server for a new block
 * only when the present one does not go on at that row or was read for other targets. The other
 * requests about an open cursor go through CallCursor, and their Exchange brings the server the
 * position first. A cursor has to be opened before any of this, and reopening or resuming it
 * starts over before the first row.
 */
#include <algorithm>

#include "dbclient/context.h"
#include "dbclient/host_variables.h"

namespace dbclient {
namespace {

Result<OpenCursor*> FindCursor(Connection& connection, std::string_view name) {
  const auto found = connection.cursors.find(name);
  if (found != connection.cursors.end()) return &found->second;
  return Fail(Code::kCursorNotOpen, "The cursor '", name, "' is not open.");
}

// The row that a fetch begins with; -1 or `row_count` if it lies outside.
int64_t Destination(const OpenCursor& cursor, int orientation, long offset) {
  // Cutting the offset to one more than the row count keeps the sum from overflowing and still
  // reaches both ends from any position: with 10 rows, an offset of 1,000,000 becomes 11.
  const int64_t step = std::clamp<int64_t>(offset, -cursor.row_count - 1, cursor.row_count + 1);
  int64_t row = cursor.position + step;
  // Absolute offsets count from 1, or from the end if negative: with 10 rows, 1 gives row 0, -1
  // gives row 9, and 0 gives -1, before the first row.
  if (orientation == SQL_FETCH_ABSOLUTE) row = step < 0 ? cursor.row_count + step : step - 1;
  return std::clamp<int64_t>(row, -1, cursor.row_count);
}

// The rows of one fetch.
class Fetch {
 public:
  Fetch(SQLCA& ca, Connection& connection, const char* name, OpenCursor& cursor)
      : ca_(ca), connection_(connection), name_(name), cursor_(cursor) {}

  Status Run(int64_t first, int rows, Variables variables) {
    in_order_ = first == cursor_.position + 1;
    cursor_.position = first;
    cursor_.moved = true;
    // The position has already moved outside, so a relative fetch of -1 from behind the end gives
    // the last row. Finding no row is a warning and not a failure.
    if (first < 0 || first == cursor_.row_count) {
      SetCode(ca_, Code::kNotFound);
      return {};
    }
    // Near the end a fetch stores fewer rows: 5 from row 8 of 10 stop before row 10, report 2, and
    // leave the other variables as they were.
    end_ = std::min(first + rows, cursor_.row_count);
    const size_t width = variables.size() / rows;
    for (int64_t row = first; row < end_; ++row) {
      cursor_.position = row;
      if (width == 0) continue;
      TRY(StoreCurrentRow(variables.subspan((row - first) * width, width)));
      row += TRY(StoreRowsAfter(variables.subspan((row + 1 - first) * width), width));
    }
    // Set last, because each block that was read has stored its own row count.
    SetRowCount(ca_, end_ - first);
    return {};
  }

 private:
  Status StoreCurrentRow(Variables variables) {
    std::vector<dbwire::Target>& targets = static_cast<Context*>(ca_.context)->targets;
    const bool relisted = listed_.empty() || !ListSameTargets(listed_, variables);
    if (relisted) {
      listed_ = {};
      TRY(ListTargets(variables, targets));
      names_variables_ = std::ranges::any_of(
          targets, [](const dbwire::Target& target) { return target.type == DT_VARIABLE; });
      ShapesOf(targets, shapes_);
    }
    listed_ = variables;
    // The block serves only if its next row is the current one, is really in it, and was read for
    // the same targets. Targets need comparing only when they were listed anew, as they are for
    // the first row of a fetch.
    if (cursor_.position != cursor_.block_next || cursor_.position >= cursor_.block_end ||
        (relisted && targets != cursor_.block_targets)) {
      TRY(ReadBlock(targets));
    }
    // Counted before storing, so that after a failure the same row comes from the server again and
    // not from a half-read one.
    ++cursor_.block_next;
    TRY(StoreRow(ca_, cursor_.block.body, variables, shapes_));
    if (!names_variables_) return {};
    for (const SQLDA_VARIABLE& variable : variables) {
      if (TypeOf(variable) != DT_VARIABLE || variable.sqldata == nullptr) continue;
      TRY(AssignVariable(&variable - variables.data() + 1, ValueOf(variable)));
    }
    return {};
  }

  // The rows after the current one that the block holds, into `following`, `width` variables a
  // row, in one run for as long as they give the same targets. Gives how many were stored. As one
  // at a time would, it leaves the cursor on the last row stored or on the one that failed, and
  // the block read past it.
  Result<int64_t> StoreRowsAfter(Variables following, size_t width) {
    const int64_t current = cursor_.position;
    // The rows left after the current one: at row 2, with the block ending at 6 and the fetch at
    // 10, these are 3 to 5, so 3.
    const int64_t in_block = std::min(end_, cursor_.block_end) - current - 1;
    // A connection variable takes a request of its own for every row, so such rows go one at a
    // time through StoreCurrentRow.
    if (names_variables_ || in_block <= 0) return 0;
    const Variables after = following.first(static_cast<size_t>(in_block) * width);
    size_t stored = 0;
    const Status status =
        StoreRows(ca_, cursor_.block.body, after, width, listed_, shapes_, stored);
    const size_t gone = stored + (status.ok() ? 0 : 1);
    cursor_.block_next += static_cast<int64_t>(gone);
    if (gone != 0) listed_ = after.subspan((gone - 1) * width, width);
    cursor_.position = current + static_cast<int64_t>(gone);
    TRY(status);
    return static_cast<int64_t>(stored);
  }

  Status ReadBlock(const std::vector<dbwire::Target>& targets) {
    cursor_.DropBlock();
    cursor_.block_targets = targets;
    Exchange exchange(ca_, connection_, Request::kFetch);
    exchange.WriteText(name_);
    exchange.out().Write(cursor_.position);
    exchange.out().Write(end_ - cursor_.position);
    dbwire::WriteFlag(exchange.out(), in_order_ && connection_.read_ahead);
    WriteTargets(exchange.out(), targets);
    // The next block is about as large as the last, so it goes into the last one's memory.
    Bytes spare = std::move(cursor_.block.frame);
    cursor_.block = {};
    cursor_.block = TRY(SendKeepingWarning(exchange, std::move(spare)));
    cursor_.block_next = cursor_.position;
    cursor_.block_end = cursor_.position + cursor_.block.row_count;
    return {};
  }

  Status AssignVariable(ptrdiff_t column, std::string_view variable) {
    // Marked before the Exchange is made, because its constructor writes the positions, and the
    // server must know which row to take the value from.
    cursor_.moved = true;
    Exchange exchange(ca_, connection_, Request::kFetchIntoVariable);
    exchange.WriteText(name_);
    exchange.out().Write(static_cast<int32_t>(column));
    dbwire::WriteText(exchange.out(), variable);
    return SendKeepingWarning(exchange).status();
  }

  // An earlier value of this fetch may have been cut.
  Result<Reply> SendKeepingWarning(Exchange& exchange, Bytes reuse = {}) {
    const auto warning = static_cast<Code>(ca_.sqlcode);
    Result<Reply> reply = exchange.Send(std::move(reuse));
    SetCode(ca_, warning);
    // Send has cleared the mark, but the fetch goes on through the block without telling the
    // server, so the next request must bring the position.
    cursor_.moved = true;
    return reply;
  }

  SQLCA& ca_;
  Connection& connection_;
  const char* name_;
  OpenCursor& cursor_;
  bool in_order_ = false;
  int64_t end_ = 0;
  Variables listed_;  // those of the row before, whose targets are listed in the context
  bool names_variables_ = false;     // whether one of those targets is a connection variable
  std::vector<TargetShape> shapes_;  // of those targets
};

// An exported call that is one request about an open cursor.
template <typename Body>
void CallCursor(SQLCA* ca, Request request, const char* name, Body body) {
  CallServer(ca, request, [&](Exchange& exchange) -> Status {
    OpenCursor& cursor = *TRY(FindCursor(*TRY(CurrentConnection(*ca)), TextOrEmpty(name)));
    exchange.WriteText(name);
    return body(exchange, cursor);
  });
}

// A piece of a string value comes from what was read ahead, or with more behind it from the
// server; any other answer as it is.
Status GetPiece(SQLCA& ca, Exchange& exchange, OpenCursor& cursor, int32_t column, int64_t offset,
                SQLDA* output) {
  const Variables variables = TRY(OutputVariablesOf(output));
  std::vector<dbwire::Target> targets;
  if (variables.size() != 1 || !ListTargets(variables, targets).ok() ||
      !LongPieces::ReadsAhead(targets.front())) {
    return SendForRow(ca, exchange, output);
  }
  const Connection& connection = *TRY(CurrentConnection(ca));
  const dbwire::Target target = targets.front();
  // The request count in the key means that any request sent in between makes the pieces kept
  // earlier useless.
  LongPieces::Key key{cursor.position, column, target.type, connection.exchanges};
  std::optional<Bytes> answer = cursor.pieces.Answer(ca, key, offset, target.room);
  if (!answer) {
    const dbwire::Target widened = LongPieces::Widened(target);
    WriteTargets(exchange.out(), {&widened, 1});
    Reply reply = TRY(exchange.Send(cursor.pieces.TakeFrame()));
    // Send has raised the count; without this the pieces would look outdated at the next call.
    key.exchanges = connection.exchanges;
    if (!cursor.pieces.Keep(key, offset, reply))
      return StoreRow(ca, reply.body, variables, targets);
    answer = cursor.pieces.Answer(ca, key, offset, target.room, /*fresh=*/true);
    if (!answer) return ProtocolError();
  }
  ByteReader in(*answer);
  return StoreRow(ca, in, variables, targets);
}

Status CheckPrepared(const SQLCA& ca, const void* statement) {
  if (statement == nullptr || StatementNumber(statement) != dbwire::kNoStatement) return {};
  // The reason is taken out as it is returned, so it is reported once; if there is none, the call
  // goes on to the server without a number.
  return std::exchange(TRY(CurrentConnection(ca))->cursor_preparation, {});
}

}  // namespace
}  // namespace dbclient

using namespace dbclient;

void dbpp_declare(SQLCA* ca, const char* cursor, const char* /*owner*/, const char* /*program*/,
                  const void* statement, int /*cursor_flags*/) {
  CallServer(ca, Request::kDeclare, [&](Exchange& exchange) -> Status {
    TRY(CheckPrepared(*ca, statement));
    exchange.WriteText(cursor);
    exchange.out().Write(StatementNumber(statement));
    return exchange.Send().status();
  });
}

void dbpp_open(SQLCA* ca, const char* cursor, const char* /*owner*/, const char* /*program*/,
               const void* statement, const SQLDA* input, int /*block*/, int isolation,
               int cursor_flags) {
  CallServer(ca, Request::kOpen, [&](Exchange& exchange) -> Status {
    TRY(CheckPrepared(*ca, statement));
    const bool has_isolation = (cursor_flags & SQL_CURSOR_ISOLATION_GIVEN) != 0;
    exchange.WriteText(cursor);
    dbwire::WriteFlag(exchange.out(), statement != nullptr);
    exchange.out().Write(StatementNumber(statement));
    exchange.out().Write<int32_t>(has_isolation ? isolation : dbwire::kDefaultIsolation);
    TRY(WriteInputs(exchange.out(), input));
    const int64_t rows = TRY(exchange.Send()).row_count;
    // Only after the server has opened the cursor. An entry of the same name, in whatever case, is
    // started over, and what was read ahead for it is dropped.
    TRY(CurrentConnection(*ca))->cursors[std::string(TextOrEmpty(cursor))].Restart(rows);
    return {};
  });
}

void dbpp_fetch(SQLCA* ca, const char* cursor, int orientation, long offset, SQLDA* output,
                int block, int flags) {
  dbpp_fetch_array(ca, cursor, orientation, offset, output, block, flags, 1);
}

void dbpp_fetch_array(SQLCA* ca, const char* cursor, int orientation, long offset, SQLDA* output,
                      int /*block*/, int /*flags*/, int rows) {
  Call(ca, [&]() -> Status {
    Connection& connection = *TRY(CurrentConnection(*ca));
    OpenCursor& open = *TRY(FindCursor(connection, TextOrEmpty(cursor)));
    const Variables variables = TRY(OutputVariablesOf(output));
    // Testing for less than 1 first keeps the division from meeting zero. 6 variables for 3 rows
    // make 2 a row; 7 are refused.
    if (rows < 1 || variables.size() % rows != 0) {
      return Fail(Code::kDescriptorTooSmall, "The descriptor does not hold ", rows, " rows.");
    }
    return Fetch(*ca, connection, cursor, open)
        .Run(Destination(open, orientation, offset), rows, variables);
  });
}

void dbpp_get_data(SQLCA* ca, const char* cursor, int column, long offset, SQLDA* output,
                   int /*flags*/) {
  CallCursor(ca, Request::kGetData, cursor, [&](Exchange& exchange, OpenCursor& open) {
    exchange.out().Write<int32_t>(column);
    exchange.out().Write<int64_t>(offset);
    return GetPiece(*ca, exchange, open, column, offset, output);
  });
}

void dbpp_put_into(SQLCA* ca, const char* cursor, const SQLDA* input, SQLDA* output) {
  dbpp_put_array(ca, cursor, input, output, 1);
}

void dbpp_put_array(SQLCA* ca, const char* cursor, const SQLDA* input, SQLDA* output, int rows) {
  CallCursor(ca, Request::kPut, cursor, [&](Exchange& exchange, OpenCursor&) -> Status {
    exchange.out().Write<int32_t>(rows);
    TRY(WriteInputs(exchange.out(), input));
    return SendForRow(*ca, exchange, output);
  });
}

void dbpp_update(SQLCA* ca, const char* cursor, const SQLDA* input) {
  CallCursor(ca, Request::kUpdate, cursor, [&](Exchange& exchange, OpenCursor&) -> Status {
    TRY(WriteInputs(exchange.out(), input));
    return exchange.Send().status();
  });
}

void dbpp_delete(SQLCA* ca, const char* cursor, const char* /*owner*/, const char* /*table*/) {
  CallCursor(ca, Request::kDelete, cursor,
             [](Exchange& exchange, OpenCursor&) { return exchange.Send().status(); });
}

void dbpp_explain(SQLCA* ca, const char* cursor, int /*level*/, SQLDA* output) {
  CallCursor(ca, Request::kExplain, cursor,
             [&](Exchange& exchange, OpenCursor&) { return SendForRow(*ca, exchange, output); });
}

void dbpp_resume(SQLCA* ca, const char* cursor) {
  CallCursor(ca, Request::kResume, cursor, [](Exchange& exchange, OpenCursor& open) -> Status {
    // Position, block and pieces belong to the former result set, so they are all reset, but only
    // once the server has answered without an error.
    open.Restart(TRY(exchange.Send()).row_count);
    return {};
  });
}

void dbpp_close(SQLCA* ca, const char* cursor) {
  CallCursor(ca, Request::kClose, cursor, [&](Exchange& exchange, OpenCursor&) -> Status {
    const Status status = exchange.Send().status();
    // Forgotten even if the request failed. `status` is a copy, and the cursor that FindCursor
    // gave must not be used from here on.
    TRY(CurrentConnection(*ca))->cursors.erase(std::string(TextOrEmpty(cursor)));
    return status;
  });
}
