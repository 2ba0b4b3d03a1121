/*
 * Turns a client's calls into work on the one session it owns. Text is parsed into a shared batch,
 * which can then be described, run or opened as a cursor, with a new Frame for the call to hold
 * its inputs and results. Execute and OpenCursor both pass through RunBatch, which offers a
 * statement to the session's listeners before running it and tries to commit at the end. Execute
 * then boils the result sets down to one row, while OpenCursor hands them on to a SpooledCursor.
 */
#include "dbserver/engine/client_session.h"

#include <algorithm>

#include "dbserver/engine/session.h"
#include "dbserver/engine/spooled_cursor.h"
#include "dbserver/engine/statement.h"
#include "dbserver/sql/tokenizer.h"
#include "dbserver/txn/transaction.h"
#include "dbserver/values/text_rules.h"

namespace dbserver {
namespace {

// What a marker or a NULL is described as when nothing says more.
constexpr Type kAnyText{Domain::kVarchar, kMaxShortWidth};

// Call this last, when the statements have had their chance to set a type: a column given the
// fallback no longer counts as unknown.
void GiveTypes(std::vector<Column>& columns) {
  for (Column& column : columns) {
    if (column.type.domain == Domain::kUnknown) column.type = kAnyText;
  }
}

// The first listener that answers true takes the statement, and later ones are not asked. A
// listener's failure ends the search too.
Result<bool> Intercepted(Frame& frame, const Statement& statement) {
  for (const auto& listener : frame.session.listeners()) {
    if (TRY(listener->Intercept(frame, statement))) return true;
  }
  return false;
}

Status RunBatch(Frame& frame, const Batch& batch) {
  Status status;
  for (const StatementPtr& statement : batch.statements) {
    const Result<bool> intercepted = Intercepted(frame, *statement);
    // For a statement that a listener took, intercepted.status() is OK, so the batch goes on
    // without running it. The same branch carries a listener's failure.
    status = intercepted.ok() && !*intercepted ? frame.Run(*statement) : intercepted.status();
    if (!status.ok() || frame.jump != Frame::Jump::kNone) break;
  }
  // Reached after a failure as well, so that the statements before the failed one stand. The
  // statement's own error is reported ahead of one from the commit.
  const Status committed = frame.session.CommitIfUnchained();
  return status.ok() ? committed : status;
}

}  // namespace

ClientSession::ClientSession(std::unique_ptr<Session> session) : session_(std::move(session)) {}

ClientSession::~ClientSession() = default;

Result<std::unique_ptr<ClientSession>> ClientSession::Open(Engine& engine, Transaction& transaction,
                                                           Login login) {
  auto session = std::make_unique<Session>(engine, transaction);
  TRY(session->LogIn(std::move(login)));
  return std::unique_ptr<ClientSession>(new ClientSession(std::move(session)));
}

Result<Prepared> ClientSession::Prepare(std::string_view sql) { return session_->Parse(sql); }

Result<Description> ClientSession::Describe(const Prepared& statement) {
  Description description;
  for (const std::string& name : statement->markers) description.inputs.push_back({name});
  // One NULL for each marker, so that Frame::Input finds a value for it. The frame holds only a
  // span of this row, which therefore has to be declared first.
  const Row nulls(description.inputs.size());
  Frame frame(*session_, session_->user().id, nulls);
  TRY(session_->Refresh());
  for (const StatementPtr& part : statement->statements) {
    // In a batch, a statement may need what an earlier one creates.
    const Status status = part->Describe(frame, description);
    // A lone statement's failure is the answer. In a batch it is dropped, and the description
    // keeps what the other parts added.
    if (statement->statements.size() == 1) TRY(status);
  }
  GiveTypes(description.inputs);
  GiveTypes(description.outputs);
  return description;
}

Result<Outcome> ClientSession::Execute(const Prepared& statement, std::span<const Value> inputs) {
  std::vector<ResultSet> results;
  Frame frame(*session_, session_->user().id, inputs);
  frame.results = &results;
  TRY(RunBatch(frame, *statement));

  // Frame::Run resets the warning and the count for each statement, so these are those of the last
  // one run.
  Outcome outcome{frame.warning, frame.row_count, std::move(frame.outputs)};
  if (results.empty()) return outcome;
  RowSpool& rows = *results.front().rows;
  if (rows.size() > 1) return Fail(Code::kTooManyRows, "The query gives more than one row.");
  // With a result set, the row decides the outcome: none gives kNotFound and empty outputs, one
  // gives kOk and its values. The OUT parameters taken from the frame are dropped for it.
  outcome.code = rows.size() == 0 ? Code::kNotFound : Code::kOk;
  outcome.outputs.clear();
  if (rows.size() == 1) TRY(rows.Read(0, outcome.outputs));
  return outcome;
}

Result<Outcome> ClientSession::ExecuteArray(const Prepared& statement,
                                            std::span<const Value> inputs, size_t rows) {
  return session_->ExecuteArray(*statement, inputs, rows);
}

Result<std::unique_ptr<Cursor>> ClientSession::OpenCursor(const Prepared& statement,
                                                          std::span<const Value> inputs,
                                                          const CursorOptions& options) {
  std::vector<ResultSet> results;
  const bool single = statement->statements.size() == 1;
  if (single && statement->statements.front()->Inserts()) {
    // The result sets are still empty here. The cursor gets the statement itself instead, to run
    // at Put.
    return std::make_unique<SpooledCursor>(*session_, options.name, std::move(results), statement);
  }

  Frame frame(*session_, session_->user().id, inputs);
  frame.results = &results;
  // Only a lone statement is asked for the table and columns behind its result, which changes
  // through the cursor need.
  frame.wants_result_base = single;
  TRY(session_->Refresh());
  if (options.isolation_level) {
    session_->transaction().settings().isolation_level = *options.isolation_level;
  }
  // The status is kept instead of returned at once, so that the options are applied again after a
  // failed batch too and the cursor's isolation level does not stay in the transaction's settings.
  const Status status = RunBatch(frame, *statement);
  if (options.isolation_level) session_->options().Apply();
  TRY(status);
  for (ResultSet& result : results) GiveTypes(result.columns);
  return std::make_unique<SpooledCursor>(*session_, options.name, std::move(results));
}

Status ClientSession::Commit() { return session_->Commit(); }

Status ClientSession::Rollback() { return session_->Rollback(); }

Result<std::optional<std::string>> ClientSession::GetOption(std::string_view user,
                                                            std::string_view name) {
  TRY(session_->Refresh());
  if (user.empty()) return session_->options().Get(name);
  return session_->options().GetFor(user, name);
}

Status ClientSession::SetOption(bool temporary, std::string_view user, std::string_view name,
                                const std::optional<std::string>& value) {
  Frame frame(*session_, session_->user().id);
  TRY(session_->Refresh());
  return session_->options().Set(frame, temporary, user, name, value);
}

Result<Value> ClientSession::Variable(std::string_view name) {
  Frame frame(*session_, session_->user().id);
  // A new frame has no locals and no named rows, so only the connection's variables can match.
  return *TRY(frame.GetVariable({.kind = Expr::Kind::kName, .name = std::string(name)})).value;
}

Result<Value> ClientSession::Convert(const Value& value, Domain target) {
  // The caster converts in place, so it works on a copy.
  Value converted = value;
  TRY(session_->caster().ToDomain(converted, target));
  return converted;
}

}  // namespace dbserver
