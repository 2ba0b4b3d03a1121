#include "dbserver/query/row_stream.h"

#include <sqlite3.h>

#include <climits>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <variant>

#include "dbserver/engine/session.h"

namespace dbserver {
namespace {

// What the thread gathers before it passes rows on, and how much it may have passed that the
// cursor has not taken, so that memory stays bounded however far the cursor lags behind.
constexpr size_t kBatchBytes = size_t{32} << 10;
constexpr size_t kMaxPassed = 8;
// A longer value is left to the spool of the cursor, which may put it in its file. A column of no
// more characters than this cannot hold one, in any character set.
constexpr int kMaxPassedValue = 16 << 10;
constexpr uint32_t kMaxShortColumn = 2000;

// Binds constants and inputs; false for a plan with anything else, such as a call of the engine.
Result<bool> BindInputs(Frame& frame, const Plan& plan, const Bridge::Lease& statement) {
  const int parameters = sqlite3_bind_parameter_count(statement.get());
  for (int i = 0; i < parameters; ++i) {
    const Slot& slot = plan.slots[i];
    if (const auto* constant = std::get_if<Value>(&slot)) {
      TRY(statement.Check(
          BindValue(statement.get(), i + 1, *constant, Lifetime::kOutlivesStatement)));
    } else if (const auto* input = std::get_if<InputSlot>(&slot)) {
      const Value* value = TRY(ValueOf(frame, *input));
      TRY(statement.Check(BindValue(statement.get(), i + 1, *value, Lifetime::kCopy)));
    } else {
      return false;
    }
  }
  return true;
}

// Of the columns that may hold a long value.
bool HasLongValue(sqlite3_stmt* statement, std::span<const int> columns) {
  for (const int i : columns) {
    const int type = sqlite3_column_type(statement, i);
    if ((type == SQLITE_TEXT || type == SQLITE_BLOB) &&
        sqlite3_column_bytes(statement, i) > kMaxPassedValue) {
      return true;
    }
  }
  return false;
}

Result<int64_t> CountRows(Session& session, const Plan& plan) {
  Bridge::Lease count = TRY(Bridge::Read(session, "SELECT count(*) FROM (" + plan.sql + ")"));
  if (!TRY(count.Step())) return Fail(Code::kInternal, "A count of rows gave no row.");
  return sqlite3_column_int64(count.get(), 0);
}

}  // namespace

Result<RowStreamPtr> RowStream::Start(Frame& frame, std::shared_ptr<const Plan> plan,
                                      RowSpool& rows) {
  Session& session = frame.session;
  Transaction& transaction = session.transaction();
  std::optional<Bridge::Lease> statement;
  if (plan->piece_columns.empty() && transaction.IsOwnReader(TRY(transaction.Reader()))) {
    Bridge::Lease lease = TRY(Bridge::Read(session, plan->sql));
    if (TRY(lease.PlainScan()) && TRY(BindInputs(frame, *plan, lease))) {
      statement.emplace(std::move(lease));
    }
  }
  if (!statement) {
    TRY(SpoolPlan(frame, *plan, rows));
    return nullptr;
  }

  std::vector<StoredColumn> columns = SpooledColumns(*plan);
  if (!TRY(statement->Step())) return nullptr;
  TRY(rows.Append(statement->get(), columns));
  // The statement is running, so the count sees what it sees.
  const int64_t count = TRY(CountRows(session, *plan));
  if (count < rows.size()) return Fail(Code::kInternal, "A count of rows came short.");
  if (count == rows.size()) return nullptr;
  TRY(rows.OpenFile());
  return RowStreamPtr(new RowStream(transaction, std::move(plan), std::move(*statement),
                                    std::move(columns), rows, count));
}

RowStream::RowStream(Transaction& transaction, std::shared_ptr<const Plan> plan,
                     Bridge::Lease statement, std::vector<StoredColumn> columns, RowSpool& rows,
                     int64_t count)
    : transaction_(transaction),
      plan_(std::move(plan)),
      statement_(std::move(statement)),
      columns_(std::move(columns)),
      rows_(rows),
      count_(count) {
  transaction_.Linger(this);
  transaction_.SetReaderInterruptible(false);
  try {
    thread_ = std::thread([this] { Produce(); });
  } catch (const std::system_error&) {
    ended_ = true;  // the rows are read here as they are wanted
    result_ = SQLITE_ROW;
  }
}

RowStream::~RowStream() {
  transaction_.Unlinger(this);
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (!done_) transaction_.SetReaderInterruptible(true);
}

// Touches no handle but through the statement, and nothing of the cursor but what it passes.
void RowStream::Produce() {
  RowSpool batch(transaction_);
  sqlite3_stmt* const statement = statement_.get();
  std::vector<int> long_columns;
  for (size_t i = 0; i < columns_.size(); ++i) {
    const Type& type = columns_[i].type;
    const DomainInfo& domain = InfoOf(type.domain);
    if (columns_[i].reading == Reading::kBytes &&
        (domain.is_long || !domain.sized || type.width > kMaxShortColumn)) {
      long_columns.push_back(static_cast<int>(i));
    }
  }
  const auto pass = [&] {
    RowSpool::Batch rows = batch.TakeBatch();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return passed_.size() < kMaxPassed || stop_; });
    passed_.push_back(std::move(rows));
    lock.unlock();
    changed_.notify_all();
  };
  int result = SQLITE_ROW;
  bool left_row = false;
  while (!stop_) {
    result = sqlite3_step(statement);
    if (result != SQLITE_ROW) break;
    // Appending cannot fail: no value goes to a file, and no block is written.
    if (HasLongValue(statement, long_columns) || !batch.Append(statement, columns_).ok()) {
      left_row = true;
      break;
    }
    if (batch.batch_size() >= kBatchBytes) pass();
  }
  pass();
  const std::lock_guard lock(mutex_);
  ended_ = true;
  result_ = result;
  left_row_ = left_row;
  changed_.notify_all();
}

Status RowStream::Take() {
  std::optional<RowSpool::Batch> batch;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !passed_.empty() || ended_; });
    if (!passed_.empty()) {
      batch = std::move(passed_.front());
      passed_.pop_front();
    }
  }
  if (batch) {
    changed_.notify_all();
    const Status appended = rows_.Append(*std::move(batch));
    return appended.ok() ? appended : Finish(appended);
  }
  if (thread_.joinable()) thread_.join();
  if (result_ == SQLITE_DONE) return Finish({});
  if (result_ != SQLITE_ROW && !left_row_) return Finish(statement_.Check(result_));
  return ReadHere();
}

// The rows that the thread left, since it was stopped or met a long value.
Status RowStream::ReadHere() {
  if (left_row_) {
    left_row_ = false;
    if (Status appended = rows_.Append(statement_.get(), columns_); !appended.ok()) {
      return Finish(appended);
    }
  }
  for (;;) {
    const Result<bool> found = statement_.Step();
    if (!found.ok() || !*found) return Finish(found.status());
    if (Status appended = rows_.Append(statement_.get(), columns_); !appended.ok()) {
      return Finish(appended);
    }
  }
}

Status RowStream::Finish(Status status) {
  if (status.ok() && rows_.size() != count_) {
    status = Fail(Code::kInternal, "The rows of a cursor differ from their count.");
  }
  done_ = true;
  failure_ = status;
  sqlite3_reset(statement_.get());  // which ends its view of the database
  transaction_.Unlinger(this);
  transaction_.SetReaderInterruptible(true);
  return status;
}

Status RowStream::ReadTo(int64_t index) {
  while (!done_ && rows_.size() <= index) TRY(Take());
  return rows_.size() > index ? Status() : failure_;
}

void RowStream::LetGo() {
  transaction_.Unlinger(this);
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  (void)ReadTo(INT64_MAX);  // a failure comes again when the rows are read
}

void DeleteRowStream::operator()(RowStream* stream) const { delete stream; }

int64_t ResultSet::size() const { return stream ? stream->row_count() : rows->size(); }

Status ResultSet::ReadTo(int64_t index) {
  if (!stream) return {};
  TRY(stream->ReadTo(index));
  if (stream->done()) stream.reset();
  return {};
}

}  // namespace dbserver
