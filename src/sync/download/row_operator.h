// Row operators apply the downloaded rows of one table to the local database, on the main
// connection of SyncDB. Each prepares one statement and exposes its input as a value array whose
// slots point into the statement's host variables, which the domain mappers fill:
//
//   InsertRowOperator     inserts or updates a row (an upsert), several rows per execution
//   DeleteRowOperator     deletes one row by its primary key; a missing row is no failure
//   DeleteAllRowOperator  empties the table
//
// Upserts wait in their windows until a batch is full. A delete or delete-all that is given the
// table's insert operator executes the waiting upserts first, so that "upsert k, delete k" leaves
// k deleted whatever the batch width.
//
// A failing statement is reported by the SQL error rule of SyncDB: its code is kept unless an
// earlier one is, and -1344 is always noted. A delete that finds no row records nothing; the caller
// tells it from a deletion by getLastSqlError() == 100. Long values go into connection variables,
// one per long column and row window, which the operator creates when it binds its slots and drops
// when it is destroyed.
#pragma once

#include <sqlca.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sql/client/descriptor.h"
#include "sql/client/statement.h"
#include "sync/download/domain_map.h"
#include "sync/download/value_array.h"

namespace admintool {
class Article;
}

namespace admintool::sync {

class SyncDB;

enum a_column_ordering : int {
  COL_ORDER_MIXED = 0,         // all columns in table order
  COL_ORDER_PKEY_ONLY = 1,     // the primary-key columns
  COL_ORDER_PKEY_FIRST = 2,    // the primary-key columns, then the others
  COL_ORDER_NONPKEY_ONLY = 3,  // the other columns
  COL_ORDER_NONPKEY_FIRST = 4  // the other columns, then the primary-key columns
};

inline constexpr an_sql_code kSqlDownloadConflict = -828;

class RowOperator {
 public:
  RowOperator() = default;
  RowOperator(const RowOperator&) = delete;
  RowOperator& operator=(const RowOperator&) = delete;
  virtual ~RowOperator() = default;

  // How the caller's rows order their columns. Set before the first inputColumns().
  virtual void setInputColumnOrdering(a_column_ordering ordering) = 0;
  // The slots of the next row; bound on first use.
  virtual VariantDataArray& inputColumns() = 0;
  // Applies the row (or batch) in the slots: 1 on success, 0 on failure.
  virtual int execute() = 0;
  virtual int init() = 0;
  // Ends the table: executes what is pending.
  virtual int fini() = 0;
  // Whether the last failure was a download conflict (-828).
  virtual bool conflictDetected() const = 0;
  virtual an_sql_code getLastSqlError() const = 0;
  virtual void getLastSqlMsg(char* buff, int buflen) const = 0;
  // Executes rows that wait for a full batch, keeping the batch width. 1 when none wait.
  virtual int flushPending() { return 1; }
};

class SQLRowOperator : public RowOperator {
 public:
  bool conflictDetected() const override { return _ca->sqlcode == kSqlDownloadConflict; }
  an_sql_code getLastSqlError() const override { return _ca->sqlcode; }
  void getLastSqlMsg(char* buff, int buflen) const override;
  int fini() override { return 1; }

 protected:
  SQLRowOperator(SyncDB& syncdb, uint32_t window_length);

  SQLCA* _ca;
  SyncDB& _syncdb;
  uint32_t _totalVars = 0;
  VariantDataArray _inputColumns;
  a_column_ordering _inputColumnsOrdering = COL_ORDER_MIXED;
  uint32_t _objID;

 private:
  static uint32_t _nextID;
};

class SQLDMLStatement : public SQLRowOperator {
 public:
  ~SQLDMLStatement() override;

  void setInputColumnOrdering(a_column_ordering ordering) override {
    _inputColumnsOrdering = ordering;
  }
  VariantDataArray& inputColumns() override;
  int execute() override;
  int init() override;

  void setNoExecute(bool no_execute) { _no_execute = no_execute; }
  const std::string& statementText() const { return _text; }
  // The names of the connection variables that hold long values, as created.
  const std::vector<std::string>& variableNames() const { return _variables; }
  uint32_t totalPKeys() const { return _totalPKeys; }

 protected:
  SQLDMLStatement(SyncDB& syncdb, const Article& table, a_column_ordering da_ordering);

  virtual bool createStatement() = 0;
  // Binds the array's slots of window `args_start` to the variables of SQLDA row `da_start`.
  virtual bool mapColumnData(uint32_t total_columns, uint32_t total_pkeys,
                             a_column_ordering args_ordering, uint32_t args_start,
                             a_column_ordering da_ordering, uint32_t da_start);

  // Prepares `text` after dropping the statement prepared before.
  bool prepareStatement(std::string text);
  // Describes `rows` rows of the variables of the columns of `_inputDAOrdering`.
  bool describeInputs(uint32_t rows);
  // Executes the first `rows` rows of the input as one execution.
  sql::Status run(uint32_t rows);
  // The same, with a failure reported and given as nullopt.
  std::optional<sql::Status> runReported(uint32_t rows);
  // The quoted owner and table.
  std::string tableName() const;
  uint32_t columnCount() const;
  uint32_t variablesPerRow() const;
  bool sqlError();

  sql::Statement _stmt;
  sql::Descriptor _inputDA;
  a_column_ordering _inputDAOrdering;
  bool _mappedToDA = false;
  uint32_t _totalPKeys;
  const Article& _tab;
  const DomainMap& _domainMap = defaultDomainMap;
  std::vector<uint64_t> _work_space;  // values decoded but not bound
  int16_t _work_indicator = 0;
  bool _no_execute = false;
  bool _bindFailed = false;
  std::string _text;
  std::vector<std::string> _variables;

 private:
  bool createInputColumns();
  bool bindSlot(a_value_hold& slot, uint32_t column, SQLDA_VARIABLE* variable);
  bool createVariable(uint32_t column, SQLDA_VARIABLE& variable);
  void dropVariables();
};

class SQLWideDMLStatement : public SQLDMLStatement {
 public:
  int fini() override { return flushPending(); }
  int flushPending() override;
  uint16_t width() const { return _width; }

 protected:
  SQLWideDMLStatement(SyncDB& syncdb, const Article& table, uint16_t width);

  bool mapColumnData(uint32_t total_columns, uint32_t total_pkeys, a_column_ordering args_ordering,
                     uint32_t args_start, a_column_ordering da_ordering,
                     uint32_t da_start) override;
  // Executes the first `rows` windows as one execution and starts again at window 0.
  int executeWindows(uint32_t rows);

  uint16_t _width;
};

class SQLInsert final : public SQLWideDMLStatement {
 public:
  SQLInsert(SyncDB& syncdb, const Article& table, uint16_t width)
      : SQLWideDMLStatement(syncdb, table, width) {}
  int execute() override;

 protected:
  bool createStatement() override;
};

class SQLDelete final : public SQLDMLStatement {
 public:
  SQLDelete(SyncDB& syncdb, const Article& table, RowOperator* pending)
      : SQLDMLStatement(syncdb, table, COL_ORDER_PKEY_ONLY), _pending(pending) {}
  int execute() override;

  bool _ignore_not_found = true;

 protected:
  bool createStatement() override;

 private:
  RowOperator* _pending;
};

class SQLDeleteAll final : public SQLDMLStatement {
 public:
  SQLDeleteAll(SyncDB& syncdb, const Article& table, uint32_t* rowcnt, RowOperator* pending)
      : SQLDMLStatement(syncdb, table, COL_ORDER_MIXED), _rowCnt(rowcnt), _pending(pending) {}
  int execute() override;

 protected:
  bool createStatement() override;

 private:
  uint32_t* _rowCnt;
  RowOperator* _pending;
};

// Each returns the operator, or null when its statement cannot be prepared (then reported).
// `insertwidth` 0 means 10; a width is cut so that a batch fits one descriptor. `pending` is the
// table's insert operator, whose waiting rows a delete executes first. A table without primary
// key has no delete operator.
std::unique_ptr<RowOperator> InsertRowOperator(SyncDB& syncdb, const Article& table,
                                               uint16_t insertwidth, bool noExecute);
std::unique_ptr<RowOperator> DeleteRowOperator(SyncDB& syncdb, const Article& table,
                                               bool no_execute, RowOperator* pending = nullptr);
// Sets *rowcnt to 0; each execution stores there the rows it deleted.
std::unique_ptr<RowOperator> DeleteAllRowOperator(SyncDB& syncdb, const Article& table,
                                                  bool noExecute, uint32_t* rowcnt,
                                                  RowOperator* pending = nullptr);

}  // namespace admintool::sync
