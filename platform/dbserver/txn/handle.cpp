#include "dbserver/txn/handle.h"

#include <sqlite3.h>

#include "dbserver/store/vfs/vfs.h"

namespace dbserver {
namespace {

Code CodeOf(int sqlite_code) {
  constexpr int kPrimaryCodeMask = 0xFF;
  switch (sqlite_code & kPrimaryCodeMask) {
    case SQLITE_NOMEM:
      return Code::kOutOfMemory;
    case SQLITE_FULL:
      return Code::kDiskFull;
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
      return Code::kIoError;
    case SQLITE_READONLY:
      return Code::kReadOnly;
    case SQLITE_INTERRUPT:
      return Code::kInterrupted;
    case SQLITE_BUSY:
    case SQLITE_CONSTRAINT:  // only another transaction's rows can clash with rows that are put
                             // back
      return Code::kLocked;
    default:
      return Code::kInternal;
  }
}

}  // namespace

void FinalizeStatement::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

Handle::~Handle() {
  kept_.clear();
  attachment_.reset();
  sqlite3_close_v2(db_);
}

Status Handle::Execute(const std::string& sql) {
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return LastError();
  return {};
}

Result<int64_t> Handle::QueryNumber(const std::string& sql) {
  const SqliteStatement query = TRY(Prepare(sql));
  if (sqlite3_step(query.get()) != SQLITE_ROW) return Status(LastError());
  return sqlite3_column_int64(query.get(), 0);
}

Result<SqliteStatement> Handle::Prepare(const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    return Status(LastError());
  }
  return SqliteStatement(statement);
}

Status Handle::Run(sqlite3_stmt* statement) {
  const Status status = sqlite3_step(statement) == SQLITE_DONE ? Status() : LastError();
  sqlite3_reset(statement);
  return status;
}

Result<sqlite3_stmt*> Handle::Kept(std::string_view sql) {
  for (const auto& [text, statement] : kept_) {
    if (text == sql) return statement.get();
  }
  SqliteStatement statement = TRY(Prepare(std::string(sql)));
  return kept_.emplace_back(std::string(sql), std::move(statement)).second.get();
}

SqlError Handle::LastError() const {
  const Code code = CodeOf(sqlite3_extended_errcode(db_));
  const std::optional<SqlError> cause = Vfs::TakeFailure();
  if (cause && cause->code == code) return *cause;
  return {code, Concat("The storage layer failed: ", sqlite3_errmsg(db_), '.')};
}

}  // namespace dbserver
