// The requests that prepare, describe and execute statements.

#include <sqldef.h>

#include "dbserver/server/requests/requests.h"

namespace dbserver {

Result<Prepared> Requests::FindStatement(uint16_t number) const {
  const auto found = statements_.find(number);
  if (found != statements_.end()) return found->second.statement;
  return Fail(Code::kInvalidStatement, "The statement has not been prepared.");
}

// In rotation, so that a stale number is unlikely to mean another statement.
Result<uint16_t> Requests::FreeStatementNumber() {
  if (statements_.size() == dbwire::kLastStatement) {
    return Fail(Code::kTooComplex, "The connection has too many prepared statements.");
  }
  do {
    last_statement_ = last_statement_ % dbwire::kLastStatement + 1;
  } while (statements_.contains(last_statement_));
  return last_statement_;
}

void Requests::WriteDescription(const Description& description, uint8_t sides, bool user_types) {
  std::vector<Column> columns;
  if (sides & SQL_DESCRIBE_INPUT) columns = description.inputs;
  if (sides & SQL_DESCRIBE_OUTPUT) {
    columns.insert(columns.end(), description.outputs.begin(), description.outputs.end());
  }
  values_.WriteDescription(result_.body(), columns, user_types);
}

Status Requests::ExecuteText() {
  const std::string sql = ReadName();
  TRY(values_.ReadInputs(in_, inputs_));
  const std::vector<Target> targets = ReadTargets(in_);
  TRY(Parsed());
  return Answer(TRY(session_.Execute(TRY(session_.Prepare(sql)), inputs_)), targets);
}

Status Requests::Prepare() {
  const std::string sql = ReadName();
  const auto replaced = in_.Read<uint16_t>();
  const bool goes_with_cursor = dbwire::ReadFlag(in_);
  const bool execute = dbwire::ReadFlag(in_);
  const auto sides = in_.Read<uint8_t>();
  const bool user_types = dbwire::ReadFlag(in_);
  TRY(Parsed());

  statements_.erase(replaced);
  const Prepared statement = TRY(session_.Prepare(sql));
  const uint16_t number = TRY(FreeStatementNumber());
  Description description;
  if (sides != 0 || execute) description = TRY(session_.Describe(statement));
  if (execute && description.inputs.empty() && description.outputs.empty()) {
    const Outcome outcome = TRY(session_.Execute(statement, {}));
    result_.code = outcome.code;
    result_.row_count = outcome.row_count;
  }
  statements_[number] = {statement, goes_with_cursor};
  result_.body().Write(number);
  WriteDescription(description, sides, user_types);
  return {};
}

Status Requests::Describe() {
  auto number = in_.Read<uint16_t>();
  const std::string cursor_name = ReadName();
  const auto sides = in_.Read<uint8_t>();
  const bool user_types = dbwire::ReadFlag(in_);
  TRY(Parsed());

  const CursorEntry* cursor = cursor_name.empty() ? nullptr : TRY(FindCursor(cursor_name));
  Description description;
  if (cursor == nullptr || !cursor->rows) {
    if (cursor != nullptr) number = cursor->statement;
    description = TRY(session_.Describe(TRY(FindStatement(number))));
  } else {
    // A procedure's result sets are known for certain only once it has run.
    if (sides & SQL_DESCRIBE_INPUT) description = TRY(session_.Describe(cursor->opened_statement));
    description.outputs = cursor->rows->columns();
  }
  WriteDescription(description, sides, user_types);
  return {};
}

Status Requests::Execute() {
  const auto number = in_.Read<uint16_t>();
  const auto wanted_rows = in_.Read<int32_t>();
  TRY(values_.ReadInputs(in_, inputs_));
  const std::vector<Target> targets = ReadTargets(in_);
  TRY(Parsed());
  const Prepared statement = TRY(FindStatement(number));
  const size_t rows = TRY(CheckRows(wanted_rows));
  return Answer(TRY(rows == 1 ? session_.Execute(statement, inputs_)
                              : session_.ExecuteArray(statement, inputs_, rows)),
                targets);
}

Status Requests::Drop() {
  const auto number = in_.Read<uint16_t>();
  TRY(Parsed());
  TRY(FindStatement(number));
  statements_.erase(number);
  return {};
}

}  // namespace dbserver
