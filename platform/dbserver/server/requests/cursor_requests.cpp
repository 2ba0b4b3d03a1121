// The requests about cursors. The client keeps each cursor's position and tells it with its next
// request, which lets it move through rows that were sent ahead.

#include <sqlite3.h>

#include <algorithm>

#include "dbserver/engine/session.h"
#include "dbserver/engine/statement.h"
#include "dbserver/query/bridge.h"
#include "dbserver/query/translate.h"
#include "dbserver/server/requests/requests.h"
#include "dbserver/sql/parser.h"
#include "dbserver/sql/tokenizer.h"
#include "dbserver/values/text_rules.h"

namespace dbserver {
namespace {

// Rows are sent ahead until an answer has this many bytes.
constexpr size_t kBlockSize = size_t{128} << 10;
// The rows that the fast way of filling a block reads at once.
constexpr size_t kRunRows = 64;

// The steps by which SQLite answers a query, separated by semicolons.
Result<std::string> PlanOf(Session& session, const Batch& batch) {
  constexpr int kDetailColumn = 3;
  const std::string_view sql =
      batch.statements.size() == 1 ? std::string_view(batch.statements[0]->text) : "";
  Parser parser(sql, session.engine().registry(), session.text().lead_bytes());
  const Query query = parser.SelectStatement();
  if (!parser.ok()) return Fail(Code::kNotImplemented, "Only a cursor on a query has a plan.");

  const Row inputs(batch.markers.size());
  Frame frame(session, session.user().id, inputs);
  TRY(session.Refresh());
  const Plan plan = TRY(TranslateQuery(frame, query));
  Bridge::Lease steps = TRY(Bridge::Read(session, "EXPLAIN QUERY PLAN " + plan.sql));
  std::string text;
  while (TRY(steps.Step())) {
    const unsigned char* step = sqlite3_column_text(steps.get(), kDetailColumn);
    if (step != nullptr)
      text += Concat(text.empty() ? "" : "; ", reinterpret_cast<const char*>(step));
  }
  return text;
}

}  // namespace

void Requests::MoveCursors() {
  for (uint32_t count = dbwire::ReadCount(in_); count > 0; --count) {
    const auto found = cursors_.find(FoldName(ReadName()));
    const auto position = in_.Read<int64_t>();
    if (found == cursors_.end() || !found->second.rows) continue;
    found->second.position = position;
    found->second.rows->SetCurrent(position);
  }
}

Result<Requests::CursorEntry*> Requests::FindCursor(const std::string& name) {
  const auto found = cursors_.find(FoldName(name));
  if (found != cursors_.end()) return &found->second;
  return Fail(Code::kCursorNotDeclared, "The cursor '", name, "' has not been declared.");
}

Result<Requests::CursorEntry*> Requests::ReadOpenCursor() {
  const std::string name = ReadName();
  CursorEntry* cursor = TRY(FindCursor(name));
  if (cursor->rows) return cursor;
  return Fail(Code::kCursorNotOpen, "The cursor '", name, "' is not open.");
}

Status Requests::CheckCurrent(const CursorEntry& cursor, int32_t column) {
  if (cursor.position < 0 || cursor.position >= cursor.rows->row_count()) {
    return Fail(Code::kNoCurrentRow, "The cursor is not on a row.");
  }
  if (column < 1 || std::cmp_greater(column, cursor.rows->columns().size())) {
    return Fail(Code::kInvalidColumnNumber, "The cursor has no column ", column, '.');
  }
  return {};
}

Result<const Value*> Requests::CurrentValue(CursorEntry& cursor, int32_t column) {
  TRY(CheckCurrent(cursor, column));
  return &(*TRY(cursor.rows->Read(cursor.position)))[column - 1];
}

Result<ValueView> Requests::CurrentView(CursorEntry& cursor, int32_t column) {
  TRY(CheckCurrent(cursor, column));
  return TRY(cursor.rows->ViewHeads(cursor.position, 0))[column - 1];
}

Status Requests::Declare(const std::string& name, uint16_t statement) {
  TRY(FindStatement(statement));
  CursorEntry& cursor = cursors_[FoldName(name)];
  if (cursor.rows) return Fail(Code::kCursorAlreadyOpen, "The cursor '", name, "' is open.");
  const auto former = statements_.find(std::exchange(cursor.statement, statement));
  if (former != statements_.end() && former->first != statement &&
      former->second.goes_with_cursor) {
    statements_.erase(former);
  }
  return {};
}

Status Requests::Open() {
  CursorOptions options{.name = ReadName()};
  const bool declares = dbwire::ReadFlag(in_);
  const auto number = in_.Read<uint16_t>();
  if (const auto level = in_.Read<int32_t>(); level != dbwire::kDefaultIsolation) {
    options.isolation_level = level;
  }
  TRY(values_.ReadInputs(in_, inputs_));
  TRY(Parsed());

  CursorEntry* known = declares ? nullptr : TRY(FindCursor(options.name));
  TRY(Declare(options.name, declares ? number : known->statement));
  CursorEntry& cursor = *TRY(FindCursor(options.name));
  const Prepared statement = TRY(FindStatement(cursor.statement));
  auto rows = TRY(session_.OpenCursor(statement, inputs_, options));
  cursor = {cursor.statement, statement, std::move(rows)};
  result_.row_count = cursor.rows->row_count();
  return {};
}

// Rows beyond those wanted end at one with a cut value, since the client is likely to come back for
// that, and before one that cannot be converted, which the client may never ask for.
Status Requests::FillBlock(int64_t wanted, bool read_ahead) {
  block_.bytes.Truncate(0);
  block_.count = 0;
  if (block_.first >= block_.rows->row_count()) return {};
  values_.FormsOf(block_.targets, block_.forms);
  block_.head = 0;
  for (const Target& target : block_.targets)
    block_.head = std::max<size_t>(block_.head, target.room);

  const Status appended = AppendRows(wanted, read_ahead);
  if (appended.ok()) return {};
  block_.invites_next = false;
  return block_.count != 0 ? Status() : appended;
}

// Rows that come as they were stored are read many at a time; the rest one by one. Fails at the
// first row that cannot be read or converted.
Status Requests::AppendRows(int64_t wanted, bool read_ahead) {
  const int64_t row_count = block_.rows->row_count();
  for (int64_t index = block_.first; index < row_count;) {
    const Cursor::PlainRows run = TRY(block_.rows->ViewPlainRows(index, kRunRows));
    for (size_t i = 0; i < run.rows; ++i, ++index) {
      if (!TRY(AppendRow(run.views.subspan(i * run.stride, run.width), wanted, read_ahead))) {
        return {};
      }
    }
    if (run.rows != 0) continue;
    if (!TRY(AppendRow(TRY(ViewForTargets(index)), wanted, read_ahead))) return {};
    ++index;
  }
  return {};
}

// A row whose every value goes to its variable as it is, which is most rows, takes the fast way.
inline Result<bool> Requests::AppendRow(std::span<const ValueView> row, int64_t wanted,
                                        bool read_ahead) {
  WireBytes& out = block_.bytes;
  const size_t size_before = out.size();
  bool cut = false;
  if (!HostValues::AppendPlainRow(out, row, block_.forms, cut)) {
    const Result<bool> appended = values_.AppendRow(out, row, block_.forms);
    if (!appended.ok()) {
      out.Truncate(size_before);
      return appended.status();
    }
    cut = *appended;
  }
  block_.invites_next = read_ahead && !cut;
  return (++block_.count < wanted || block_.invites_next) && out.size() < kBlockSize;
}

Result<std::span<const ValueView>> Requests::ViewForTargets(int64_t index) {
  const std::span<const ValueView> row = TRY(block_.rows->ViewHeads(index, block_.head));
  if (TakesHeads(row)) return row;
  return block_.rows->View(index);
}

Status Requests::Fetch() {
  Cursor* rows = TRY(ReadOpenCursor())->rows.get();
  const auto first = in_.Read<int64_t>();
  const auto wanted = in_.Read<int64_t>();
  const bool read_ahead = dbwire::ReadFlag(in_);
  std::vector<Target> targets = ReadTargets(in_);
  if (first < 0 || first >= rows->row_count()) in_.Fail();
  TRY(Parsed());

  if (rows != block_.rows || first != block_.first || targets != block_.targets ||
      block_.count == 0) {
    block_.rows = rows;
    block_.first = first;
    block_.targets = std::move(targets);
    TRY(FillBlock(wanted, read_ahead));
  }
  result_.row_count = block_.count;
  // Sent as they are: the next block is made only once this answer has gone.
  result_.Attach(admintool::AsBytes(block_.bytes.view()));
  return {};
}

void Requests::WorkAhead() {
  if (block_.rows == nullptr || !block_.invites_next) return;
  block_.first += block_.count;
  (void)FillBlock(1, true);  // a failure leaves the block empty, and comes again if it is asked for
}

Status Requests::FetchIntoVariable() {
  CursorEntry& cursor = *TRY(ReadOpenCursor());
  const auto column = in_.Read<int32_t>();
  const std::string name = ReadName();
  TRY(Parsed());
  return AssignVariable(name, *TRY(CurrentValue(cursor, column)));
}

Status Requests::OutputIntoVariable() {
  const auto column = in_.Read<uint32_t>();
  const std::string name = ReadName();
  TRY(Parsed());
  if (column < 1 || column > outputs_for_variables_.size()) return {};  // there was no such value
  return AssignVariable(name, outputs_for_variables_[column - 1]);
}

Status Requests::AssignVariable(const std::string& name, const Value& value) {
  const LeadBytes& lead_bytes = session_.session().text().lead_bytes();
  const Prepared assignment = TRY(session_.Prepare("set " + QuoteName(name, lead_bytes) + " = ?"));
  return session_.Execute(assignment, {&value, 1}).status();
}

Status Requests::GetData() {
  CursorEntry& cursor = *TRY(ReadOpenCursor());
  const auto column = in_.Read<int32_t>();
  const auto offset = in_.Read<int64_t>();
  const std::vector<Target> targets = ReadTargets(in_);
  TRY(Parsed());
  if (targets.empty() || offset < 0) {
    return Fail(Code::kBadHostVariable, "GET DATA needs a variable and an offset of 0 or more.");
  }
  const Target target = targets.front();
  const ValueView view = TRY(CurrentView(cursor, column));
  const bool is_string = dbwire::HostTypeOf(target.type).content != dbwire::Content::kOther;
  // A piece of a value that goes to the client as it is comes straight from the cursor's rows, so
  // that a long value is never read whole.
  if (is_string && !view.is_null() && values_.PlainBytes(view, target)) {
    const uint64_t rest = view.length() - std::min<uint64_t>(offset, view.length());
    const std::string_view piece =
        TRY(cursor.rows->ReadPiece(cursor.position, column - 1, offset, target.room));
    result_.body().Write<uint16_t>(1);
    WriteHostBytes(result_.body(), piece, rest, target.room);
    return {};
  }
  const Value& value = *TRY(CurrentValue(cursor, column));
  if (value.is_null() || !is_string) {
    return values_.WriteRow(result_.body(), {&value, 1}, targets).status();
  }

  // Converted once for all its pieces.
  std::optional<LongValue>& whole = cursor.long_value;
  if (!whole || whole->row != cursor.position || whole->column != column ||
      whole->type != target.type) {
    whole = {cursor.position, column, target.type,
             std::string(TRY(values_.HostBytes(value, target)))};
  }
  return WritePiece(whole->bytes, offset, target.room);
}

Status Requests::WritePiece(std::string_view bytes, int64_t offset, size_t room) {
  result_.body().Write<uint16_t>(1);
  const std::string_view rest = bytes.substr(std::min<size_t>(offset, bytes.size()));
  WriteHostBytes(result_.body(), rest, rest.size(), room);
  return {};
}

// A fetched row holds a long value only as far as its target takes it, but for a value that is
// converted, which needs it whole.
bool Requests::TakesHeads(std::span<const ValueView> row) const {
  const std::span<const HostValues::TargetForm> forms = block_.forms;
  for (size_t i = 0; i < row.size() && i < forms.size(); ++i) {
    if (!row[i].is_head()) continue;
    const bool is_string = forms[i].content != dbwire::Content::kOther;
    if (!is_string || !HostValues::PlainBytes(row[i], forms[i])) return false;
  }
  return true;
}

Status Requests::Put() {
  Cursor& rows = *TRY(ReadOpenCursor())->rows;
  const auto wanted_rows = in_.Read<int32_t>();
  TRY(values_.ReadInputs(in_, inputs_, rows.columns()));
  const std::vector<Target> targets = ReadTargets(in_);
  TRY(Parsed());
  TRY(rows.Put(inputs_, TRY(CheckRows(wanted_rows))));
  return Answer({.row_count = wanted_rows}, targets);
}

Status Requests::Update() {
  CursorEntry& cursor = *TRY(ReadOpenCursor());
  TRY(values_.ReadInputs(in_, inputs_, cursor.rows->columns()));
  TRY(Parsed());
  cursor.long_value.reset();
  result_.row_count = 1;
  return cursor.rows->Update(cursor.position, inputs_);
}

Status Requests::Delete() {
  CursorEntry& cursor = *TRY(ReadOpenCursor());
  TRY(Parsed());
  result_.row_count = 1;
  return cursor.rows->Delete(cursor.position);
}

Status Requests::Explain() {
  const CursorEntry& cursor = *TRY(ReadOpenCursor());
  const std::vector<Target> targets = ReadTargets(in_);
  TRY(Parsed());
  return Answer(
      {.outputs = {Value::Text(TRY(PlanOf(session_.session(), *cursor.opened_statement)))}},
      targets);
}

Status Requests::Resume() {
  CursorEntry& cursor = *TRY(ReadOpenCursor());
  TRY(Parsed());
  cursor.position = -1;
  cursor.long_value.reset();
  if (cursor.rows->Resume()) {
    result_.row_count = cursor.rows->row_count();
  } else {
    result_.code = Code::kProcedureComplete;
  }
  return {};
}

Status Requests::Close() {
  CursorEntry& cursor = *TRY(ReadOpenCursor());
  TRY(Parsed());
  cursor = {cursor.statement};
  return {};
}

}  // namespace dbserver
