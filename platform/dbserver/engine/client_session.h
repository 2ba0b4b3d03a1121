// The SQL engine as one client connection sees it.
//
// A session and what it hands out belong to one thread at a time, and the session outlives its
// statements and cursors. SQL text and CHAR values are in the database's character set. No call
// leaves a SQLite statement running.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbserver/types/status.h"
#include "dbserver/types/value.h"

namespace dbserver {

class Engine;
class Session;
class Transaction;
struct Batch;

struct Login {
  std::string user;
  std::string password;
  // Receives the text of each MESSAGE ... TO CLIENT. May be empty.
  std::function<void(std::string_view)> on_message;
};

// A parsed statement or batch. Its names are looked up only when it is described or run, so it
// may be prepared before its tables exist, and it follows changes of the schema.
using Prepared = std::shared_ptr<const Batch>;

struct Description {
  std::vector<Column> inputs;   // one for each "?", ":?" and ":name"
  std::vector<Column> outputs;  // the result's columns, or else the OUT parameters of a CALL
};

struct Outcome {
  Code code = Code::kOk;  // or a warning: kNotFound when no row was found or changed
  int64_t row_count = 0;  // rows inserted, updated or deleted
  Row outputs;            // the one row of a query, or else the OUT parameters of a CALL
};

struct CursorOptions {
  std::string name;  // for WHERE CURRENT OF
  std::optional<int> isolation_level;
};

// The rows of a query as they were when it was opened, or the result sets of a procedure. It
// survives COMMIT and ROLLBACK. Rows count from 0; the caller keeps the position.
class Cursor {
 public:
  virtual ~Cursor() = default;

  // Empty once no result set is left, or if the procedure gave none.
  virtual const std::vector<Column>& columns() const = 0;
  virtual int64_t row_count() const = 0;
  // `index` is below row_count(). Reading rows in order is the fast way. The row stays valid until
  // the next call, and reading the same row again is free.
  virtual Result<const Row*> Read(int64_t index) = 0;
  // The same row as views, which stay valid until the next call of either; the fast way to pass
  // rows on.
  virtual Result<std::span<const ValueView>> View(int64_t index) = 0;
  // The same, but a long value may come as a head of no more than `head` bytes (ValueView::Head).
  virtual Result<std::span<const ValueView>> ViewHeads(int64_t index, size_t head) = 0;
  // Rows from `first` on as ViewHeads gives them, as many as come straight as they were stored,
  // none of them a head: `rows` rows of `width` views each, a row every `stride` views. The fast
  // way to pass many on, for rows that need nothing else; the views are valid until the next call.
  // Gives no rows where the next must be read in one of the other ways.
  struct PlainRows {
    std::span<const ValueView> views;
    size_t rows = 0;
    size_t width = 0;
    size_t stride = 0;
  };
  virtual Result<PlainRows> ViewPlainRows(int64_t first, size_t most) = 0;
  // The bytes of the value in `column` (from 0) from `offset` on, at most `room` of them; valid
  // until the next call.
  virtual Result<std::string_view> ReadPiece(int64_t index, size_t column, uint64_t offset,
                                             size_t room) = 0;
  // Moves to the next result set. False when the procedure is complete.
  virtual bool Resume() = 0;

  // The row that WHERE CURRENT OF means; any index outside the rows stands for none.
  virtual void SetCurrent(int64_t index) = 0;
  // These need a query on one table, or for Put an INSERT. `values` has one value for each column,
  // for Put those of `rows` rows, which are inserted all or not at all.
  virtual Status Update(int64_t index, std::span<const Value> values) = 0;
  virtual Status Delete(int64_t index) = 0;
  virtual Status Put(std::span<const Value> values, size_t rows) = 0;
};

class ClientSession {
 public:
  // Fails with kInvalidLogin unless user and password match. `transaction` outlives the session.
  static Result<std::unique_ptr<ClientSession>> Open(Engine& engine, Transaction& transaction,
                                                     Login login);
  // Rolls back.
  ~ClientSession();

  Result<Prepared> Prepare(std::string_view sql);
  Result<Description> Describe(const Prepared& statement);

  // A statement that fails changes nothing, but those before it in a batch or a procedure stand.
  // A query with more than one row gives kTooManyRows.
  // Inputs may have any type; they are converted as the statement needs. For a CALL they may leave
  // out the markers that stand for OUT parameters.
  Result<Outcome> Execute(const Prepared& statement, std::span<const Value> inputs);
  // Runs the statement once for each of the `rows` equal parts of `inputs`, all or not at all.
  Result<Outcome> ExecuteArray(const Prepared& statement, std::span<const Value> inputs,
                               size_t rows);
  // A cursor on an INSERT runs nothing; it is there for Put.
  Result<std::unique_ptr<Cursor>> OpenCursor(const Prepared& statement,
                                             std::span<const Value> inputs,
                                             const CursorOptions& options);

  // A commit that finds a broken foreign key fails and leaves the transaction open.
  Status Commit();
  Status Rollback();

  // An empty `user` means this connection. No value: no such option, or in SetOption, remove it.
  Result<std::optional<std::string>> GetOption(std::string_view user, std::string_view name);
  Status SetOption(bool temporary, std::string_view user, std::string_view name,
                   const std::optional<std::string>& value);

  // The value of a connection variable.
  Result<Value> Variable(std::string_view name);
  // As CAST does, with this connection's date and time formats; texts are never cut.
  Result<Value> Convert(const Value& value, Domain target);

  Session& session() { return *session_; }

 private:
  explicit ClientSession(std::unique_ptr<Session> session);

  std::unique_ptr<Session> session_;
};

}  // namespace dbserver
