// Prepared statements and cursors. Each belongs to the connection that was current when it was
// made, and must go before that connection does. A destructor releases the server's side without
// changing the area's outcome; call Drop or Close to learn how that ends.
#pragma once

#include <sqlca.h>

#include <array>
#include <optional>
#include <string>

#include "base/function_ref.h"
#include "base/text/zstring.h"
#include "sql/client/descriptor.h"
#include "sql/client/status.h"
#include "sql/client/values.h"

namespace admintool::sql {

struct CursorOptions {
  const char* name = nullptr;  // null gives one that no other statement's cursor has
  std::optional<int> isolation = {};
  bool for_update = false;
};

class Cursor;

// If preparing has failed, everything that is asked of the statement fails with that status.
class Statement {
 public:
  Statement() = default;
  Statement(SQLCA& ca, ZString sql, bool for_update = false);
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();

  bool is_prepared() const { return ca_ != nullptr; }
  // Of the preparing.
  const Status& status() const { return status_; }
  a_sql_statement_number number() const { return number_; }

  template <typename... Values>
  Status Execute(const Values&... values) {
    return ExecuteWith(Bind({Input(values)...}));
  }
  // `input` holds `rows` rows. A query's one row goes to `output`.
  Status ExecuteWith(const Descriptor& input, int rows = 1, Descriptor* output = nullptr);

  // The types, lengths and names of the result columns (or with SQL_DESCRIBE_INPUT, of the inputs),
  // without data areas. `user_types` gives the names of their SQL types in place of their own.
  Status Describe(Descriptor& described, int kind = SQL_DESCRIBE_OUTPUT, bool user_types = false);

  // The statement stays this object's, and must outlive the cursor.
  template <typename... Values>
  Cursor Query(const Values&... values);
  Cursor Open(const CursorOptions& options, const Descriptor& input = {});

  Status Drop();

 private:
  friend class Cursor;

  Status Unprepared() const;
  void Release() noexcept;

  SQLCA* ca_ = nullptr;
  a_sql_statement_number number_ = 0;
  Status status_;
};

//   sql::Cursor rows = connection.Query("select name, size from t where owner = ?", owner);
//   while (rows.Next(name, size)) ...
//   if (rows.status().failed()) ...
//
// A cursor that could not be opened has no rows, and its status says why. Columns count from 0.
class Cursor {
 public:
  Cursor() = default;
  // Takes the statement over, and drops it on closing.
  Cursor(Statement&& statement, const CursorOptions& options, const Descriptor& input = {});
  Cursor(Cursor&& other) noexcept;
  Cursor& operator=(Cursor&& other) noexcept;
  ~Cursor();

  bool is_open() const { return ca_ != nullptr; }
  // Of the latest call.
  const Status& status() const { return status_; }
  const std::string& name() const { return name_; }
  // As the server gave it on opening.
  int32_t row_count() const { return row_count_; }

  // Reads the first columns of the next row. False at the end and on an error.
  template <typename... Targets>
  bool Next(Targets&... targets) {
    const std::array<Output, sizeof...(Targets)> outputs{Output(targets)...};
    return NextInto(outputs);
  }
  bool NextInto(Outputs outputs);

  // Moves by `offset` (0 reads the current row again), and reads up to `rows` rows from there on.
  // A value that does not fit is cut, and the status is then SQLC_TRUNCATED.
  const Status& Fetch(Descriptor& output, long offset = 1, int rows = 1);
  const Status& Move(long offset);

  // What fits into the one variable of `piece` of a column of the current row, from byte `offset`.
  const Status& GetData(size_t column, size_t offset, Descriptor& piece);
  // The rest of that column in pieces, as DT_VARCHAR, DT_NVARCHAR or DT_BINARY. NULL has none.
  const Status& ReadPieces(size_t column, uint16_t type, size_t offset, size_t piece_size,
                           FunctionRef<void(std::string_view piece)> take);

  // Inserts `rows` rows through the cursor.
  const Status& Put(const Descriptor& input, int rows = 1);

  // Goes to a procedure's next result set. SQLC_PROCEDURE_COMPLETE after the last.
  const Status& Resume();
  // As Statement::Describe, for the current result set.
  const Status& Describe(Descriptor& described, bool user_types = false);

  // Harmless if the cursor is not open.
  Status Close();

 private:
  friend class Statement;

  void Open(Statement& statement, const CursorOptions& options, const Descriptor& input);
  const Status& Call(FunctionRef<void(SQLCA* ca, const char* name)> call);
  void Release() noexcept;

  SQLCA* ca_ = nullptr;
  Statement owned_;
  std::string name_;
  int32_t row_count_ = 0;
  RowBuffer row_;
  Status status_;
};

template <typename... Values>
Cursor Statement::Query(const Values&... values) {
  return Open({}, Bind({Input(values)...}));
}

}  // namespace admintool::sql
