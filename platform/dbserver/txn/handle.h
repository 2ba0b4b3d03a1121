#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbserver/types/status.h"

struct sqlite3;
struct sqlite3_stmt;

namespace dbserver {

struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const;
};
using SqliteStatement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// One open SQLite connection. It has no mutex: one thread uses it at a time.
class Handle {
 public:
  // What the SQL engine keeps for a handle: its functions, collations and cached statements.
  struct Attachment {
    virtual ~Attachment() = default;
  };

  explicit Handle(sqlite3* db) : db_(db) {}  // takes ownership
  ~Handle();  // finalizes kept statements and destroys the attachment, then closes
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  sqlite3* db() const { return db_; }
  std::unique_ptr<Attachment>& attachment() { return attachment_; }

  Status Execute(const std::string& sql);
  // The first value of a query that has a row.
  Result<int64_t> QueryNumber(const std::string& sql);
  Result<SqliteStatement> Prepare(const std::string& sql);
  // Steps a statement that gives no rows, and resets it.
  Status Run(sqlite3_stmt* statement);
  // A statement prepared at its first use and kept as long as the handle, for SQL that runs at
  // every commit. Run resets it after each use.
  Result<sqlite3_stmt*> Kept(std::string_view sql);

  // The SQL error for the SQLite call that has just failed on this handle.
  SqlError LastError() const;

 private:
  sqlite3* db_;
  std::unique_ptr<Attachment> attachment_;
  std::vector<std::pair<std::string, SqliteStatement>> kept_;
};

}  // namespace dbserver
