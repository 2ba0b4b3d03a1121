// Changes the rows of one table under all of its rules. Every change of a row, whatever statement
// makes it, goes through here: defaults, conversions, triggers, checks, keys and listeners.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "dbserver/catalog/catalog.h"
#include "dbserver/engine/listener.h"
#include "dbserver/query/formula.h"
#include "dbserver/rows/column_default.h"
#include "dbserver/rows/row_store.h"
#include "dbserver/rows/triggers.h"

namespace dbserver {

enum class OnExisting : uint8_t { kError, kSkip, kUpdate };

// New values for some of a row's columns.
struct Assignments {
  std::span<const size_t> positions;
  std::span<Value> values;  // of any types; they are moved from
  // The row that holds `values`, when they are one for each column in the table's order: an insert
  // then trades it whole for a row of its own, with the same effect as trading value by value.
  Row* whole = nullptr;
};

class Table {
 public:
  static Result<std::shared_ptr<Table>> Make(Session& session, TableDefPtr definition,
                                             std::shared_ptr<RowStore> store);

  const TableDef& definition() const { return *definition_; }
  const TableDefPtr& shared_definition() const { return definition_; }
  RowStore& store() { return *store_; }

  // Call the next four within ChangeRows.

  // The other columns get their defaults. False if the row was skipped.
  Result<bool> Insert(Assignments given, OnExisting on_existing = OnExisting::kError);
  // Whether InsertTogether may take the table's rows: no trigger, check, counter, foreign key or
  // listener of the table looks at its rows as each goes in.
  Result<bool> TakesRowsTogether() const;
  // Inserts whole rows, each of a value for every column in the table's order, of any types, with
  // the effect of an Insert of each but with few writes. The values are converted in place. With
  // `fresh_only`, for an insert ON EXISTING, false if the key of a row is taken, which needs the
  // row by row way. A failure or false may leave some rows in, and a failure need not be the one
  // that row by row would meet first: the caller undoes the rows and inserts them one by one,
  // which reports what fails.
  Result<bool> InsertTogether(std::span<Row> rows, bool fresh_only);
  // Stores a whole row, of any types, as it is: no default applies and no trigger fires. Without
  // `checks` it need not meet the CHECK conditions. A long value may be left out of the row, if
  // no check, index or key needs it.
  Status Load(Row& row, bool checks, const LongValue* long_value = nullptr);
  // `expected` is what UPDATE ... VERIFY expects to find. Gives the row's id afterwards, or nothing
  // if the row is gone.
  Result<std::optional<RowId>> Update(RowId id, Assignments given,
                                      const Assignments* expected = nullptr);
  // False if the row is gone.
  Result<bool> Delete(RowId id);

  // The value that the column gets when it is given none.
  Result<Value> DefaultOf(size_t position);
  // Checks NOT NULL and the CHECK conditions.
  Status Validate(Row& row);
  // Fails if a default or a check of the definition could never be evaluated.
  Status CheckDefinition();
  Status FireStatementTriggers(TriggerEvent event, std::span<const size_t> assigned);

 private:
  Table(Session& session, TableDefPtr definition, std::shared_ptr<RowStore> store);

  Status Convert(Value& value, size_t position) const;
  Status ConversionFailure(const Status& status, size_t position) const;
  Status CheckNotNull(const Row& row) const;
  Status Place(Assignments given, Row& row);
  Status Complete(std::span<const size_t> given, Row& row);
  // False if the row was not inserted: it may need an update, or break a rule.
  Result<bool> InsertNew(Row& row);
  Result<std::optional<RowId>> FindExisting(const Row& row);
  Status Resolve(Row& before, Row& after, std::span<const size_t> assigned,
                 const Assignments& expected);
  Result<bool> Reread(RowId id, Row& before, Row* after);
  // With `fresh`, an insert is made only if no unique index holds the row's values already, and
  // *fresh tells whether it was.
  Status Write(const RowChange& change, RowId& id, bool* fresh = nullptr);
  Status ExplainDuplicate(const Row& row, std::optional<RowId> own_id);

  Session& session_;
  TableDefPtr definition_;
  std::shared_ptr<RowStore> store_;
  std::vector<ColumnDefault> defaults_;
  bool has_counter_ = false;  // a column is AUTOINCREMENT
  std::vector<Formula> checks_;
  Triggers triggers_;
  Row spare_row_;  // the last row inserted, whose buffers the next one takes over
};

// A frame in which a formula sees the columns of one row, and has the rights of the table's owner.
Frame RowFrame(Session& session, const TableDef& table, Row& row);

// Keeps, from one execution of a statement to the next, the table that its name stood for. Names
// keep their meaning while the session's epoch stays the same (the catalog, the temporary tables
// and the roles behind a name's search path are all read anew only when it changes), and the
// meaning depends on the user besides. Rights are not kept: they are checked at every use.
class TableNameCache {
 public:
  // As Catalog::GetTable(name, frame.user).
  Result<TableDefPtr> Get(Frame& frame, const QualifiedName& name) const;

 private:
  mutable TableDefPtr table_;
  mutable const Session* session_ = nullptr;
  mutable uint64_t epoch_ = 0;
  mutable UserId user_ = 0;
};

// Finds a table for a statement that will change it: checks the privilege, takes the table's lock
// and the writer. Then runs `work` as one statement, which is undone if it fails or if it leaves a
// foreign key broken that cannot wait for the commit. A statement that is run again may pass the
// cache in which it keeps its table.
Status ChangeRows(Frame& frame, const QualifiedName& name, Privilege privilege,
                  admintool::FunctionRef<Status(Table&)> work,
                  const TableNameCache* names = nullptr);

}  // namespace dbserver
