// The statements, descriptors and bindings shared by the row operators.
#include "sync/download/row_operator.h"

#include <sqldef.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "base/failure/exit_frame.h"
#include "locale/decimal/conversions.h"
#include "sql/quoting.h"
#include "sync/local/database/sync_db.h"
#include "sync/local/definitions/sync_info.h"

namespace admintool::sync {

namespace {

// Where column `column` stands among the columns that `ordering` takes; none when it takes none.
// `pk_before` is the number of key columns before it.
std::optional<uint32_t> OrderIndex(a_column_ordering ordering, uint32_t column, bool is_pk,
                                   uint32_t pk_before, uint32_t total_columns,
                                   uint32_t total_pkeys) {
  // Take columns a, k1, b, k2 with two keys. For b, pk_before and other_before are both 1, so it
  // stands at 2 when mixed, at 2 + 1 = 3 with keys first and at 1 with keys last. For k2,
  // pk_before is 1, so it stands at 1 among the keys alone and at 4 - 2 + 1 = 3 with keys last.
  const uint32_t other_before = column - pk_before;
  switch (ordering) {
    case COL_ORDER_MIXED:
      return column;
    case COL_ORDER_PKEY_ONLY:
      return is_pk ? std::optional(pk_before) : std::nullopt;
    case COL_ORDER_NONPKEY_ONLY:
      return is_pk ? std::nullopt : std::optional(other_before);
    case COL_ORDER_PKEY_FIRST:
      return is_pk ? pk_before : total_pkeys + other_before;
    case COL_ORDER_NONPKEY_FIRST:
      return is_pk ? total_columns - total_pkeys + pk_before : other_before;
  }
  return std::nullopt;
}

// A domain id beyond the end of the map gives DOMAIN_ANY instead of a read past the end.
a_defined_domain HostDomain(const DomainMap& map, uint16_t domain) {
  return domain < map.size() ? map[domain] : DOMAIN_ANY;
}

// The bytes that a column's host value takes: a length and the room, or the packed digits.
size_t ValueSize(const Column& column, a_defined_domain host) {
  // The low byte of a numeric column's width is its precision. Packed digits carry no length in
  // front, unlike the other host values.
  if (host == DOMAIN_NUMERIC) return PackedSize(column.GetWidth() & 0xFFU);
  return sizeof(a_sql_len) + HostSqlLength(static_cast<a_defined_domain>(column.GetDomainId()),
                                           host, column.GetWidth(), column.GetScale());
}

}  // namespace

// Counts the operators made so far. The constructor increments it first, so ids start at 1, and
// createVariable builds them into its names to keep two operators from using the same one.
uint32_t SQLRowOperator::_nextID = 0;

SQLRowOperator::SQLRowOperator(SyncDB& syncdb, uint32_t window_length)
    : _ca(syncdb.GetSQLca()), _syncdb(syncdb), _inputColumns(window_length, 1), _objID(++_nextID) {}

// Leaves the buffer untouched when it is null or has no room.
void SQLRowOperator::getLastSqlMsg(char* buff, int buflen) const {
  if (buff != nullptr && buflen > 0) sqlerror_message(_ca, buff, buflen);
}

SQLDMLStatement::SQLDMLStatement(SyncDB& syncdb, const Article& table,
                                 a_column_ordering da_ordering)
    : SQLRowOperator(syncdb, table._columnListCnt),
      _inputDAOrdering(da_ordering),
      _totalPKeys(static_cast<uint32_t>(
          std::count_if(table._columnList, table._columnList + table._columnListCnt,
                        [](const Column& column) { return column.IsPrimary(); }))),
      _tab(table) {}

// Dropping the variables runs SQL, so the SyncDB and its connection must outlive the operator.
SQLDMLStatement::~SQLDMLStatement() { dropVariables(); }

// A failed drop is reported but does not stop the loop. The list is cleared at the end, so a
// second call does nothing.
void SQLDMLStatement::dropVariables() {
  for (const std::string& name : _variables) {
    if (_syncdb.GetConnection().Execute(("drop variable " + name).c_str()).failed()) sqlError();
  }
  _variables.clear();
}

bool SQLDMLStatement::sqlError() { return _syncdb.ReportSqlError(); }

uint32_t SQLDMLStatement::columnCount() const { return _tab._columnListCnt; }

std::string SQLDMLStatement::tableName() const {
  return QuoteIdentifier(_tab._tableOwner, _tab._tableName);
}

// The number of descriptor entries that one row takes. A table of 5 columns with 2 keys gives 2, 3
// or 5. The result can be 0, for example for keys only on a table without a key, and
// describeInputs, run and mapColumnData each handle that case.
uint32_t SQLDMLStatement::variablesPerRow() const {
  switch (_inputDAOrdering) {
    case COL_ORDER_PKEY_ONLY:
      return _totalPKeys;
    case COL_ORDER_NONPKEY_ONLY:
      return columnCount() - _totalPKeys;
    default:
      return columnCount();
  }
}

int SQLDMLStatement::init() { return createStatement() ? 1 : 0; }

bool SQLDMLStatement::prepareStatement(std::string text) {
  // A statement prepared earlier is dropped before its replacement is prepared; if the drop fails,
  // the old text stays and nothing new is prepared.
  if (_stmt.is_prepared() && _stmt.Drop().failed()) return sqlError();
  _text = std::move(text);
  _stmt = _syncdb.GetConnection().Prepare(_text.c_str());
  return !_stmt.status().failed() || sqlError();
}

// Out of memory here leaves the enclosing exit frame.
bool SQLDMLStatement::describeInputs(uint32_t rows) {
  // Lays out `rows` groups of variables one after another in a single descriptor. With 4 variables
  // per row, the variable with index 3 of row 2 is entry 2 * 4 + 3 = 11.
  const uint32_t per_row = variablesPerRow();
  if (per_row == 0) return true;
  try {
    _inputDA = sql::Descriptor(size_t{rows} * per_row);
    for (uint32_t row = 0; row < rows; ++row) {
      uint32_t pk_before = 0;
      for (uint32_t i = 0; i < columnCount(); ++i) {
        const Column& column = _tab._columnList[i];
        const std::optional<uint32_t> index = OrderIndex(_inputDAOrdering, i, column.IsPrimary(),
                                                         pk_before, columnCount(), _totalPKeys);
        // The count grows only after OrderIndex has used it, since it stands for the keys before
        // this column, and ahead of the `continue`, so that keys which the ordering leaves out are
        // counted too.
        if (column.IsPrimary()) ++pk_before;
        if (!index) continue;
        SQLDA_VARIABLE& variable = _inputDA[row * per_row + *index].entry();
        const auto domain = static_cast<a_defined_domain>(column.GetDomainId());
        const a_defined_domain host = HostDomain(_domainMap, column.GetDomainId());
        // Null is allowed for every variable, even for a column that isn't nullable, so each entry
        // works with an indicator.
        variable.sqltype = static_cast<short>(HostSqlType(host) | DT_NULLS_ALLOWED);
        variable.sqllen = static_cast<a_sql_int32>(
            HostSqlLength(domain, host, column.GetWidth(), column.GetScale()));
      }
    }
    // Fill has to follow the loop that sets types and lengths, and the indicators are written only
    // after it. Zero marks a value as not null.
    _inputDA.Fill();
    for (size_t i = 0; i < _inputDA.size(); ++i) *_inputDA[i].entry().sqlind = 0;
  } catch (const std::bad_alloc&) {
    AbandonForLackOfMemory();
  }
  return true;
}

sql::Status SQLDMLStatement::run(uint32_t rows) {
  const uint32_t per_row = variablesPerRow();
  const size_t all = _inputDA.size();
  // The descriptor is cut to the rows being sent and then restored, so that the next batch can use
  // all of it. With 10 rows of 4 columns there are 40 entries; flushing 3 rows sends 12, after
  // which the size is 40 again.
  if (per_row != 0) _inputDA.set_size(size_t{rows} * per_row);
  sql::Status status = _stmt.ExecuteWith(_inputDA, static_cast<int>(rows));
  if (per_row != 0) _inputDA.set_size(all);
  return status;
}

// Reports a failure itself and returns nothing, so callers need not report it again. A not-found
// status comes back as a status, and the delete operators test for it.
std::optional<sql::Status> SQLDMLStatement::runReported(uint32_t rows) {
  sql::Status status = run(rows);
  if (!status.failed()) return status;
  sqlError();
  return std::nullopt;
}

// Binds on the first call made once the descriptor exists. The flag is set before the attempt, so
// binding is tried only once. This method cannot return an error, so a failure is kept in
// _bindFailed, which makes later executes return 0.
VariantDataArray& SQLDMLStatement::inputColumns() {
  if (!_mappedToDA && _inputDA.get() != nullptr) {
    _mappedToDA = true;
    if (!createInputColumns()) _bindFailed = true;
  }
  return _inputColumns;
}

bool SQLDMLStatement::createInputColumns() {
  return mapColumnData(columnCount(), _totalPKeys, _inputColumnsOrdering, 0, _inputDAOrdering, 0);
}

// Gives each column two positions, its slot in the incoming row and its variable in the statement,
// and points the slot at that variable's memory, so that a decoded value lands directly in the
// parameter. For columns a, k with k as the key, values that come keys first and a statement in
// table order, k has slot 0 and variable 1.
bool SQLDMLStatement::mapColumnData(uint32_t total_columns, uint32_t total_pkeys,
                                    a_column_ordering args_ordering, uint32_t args_start,
                                    a_column_ordering da_ordering, uint32_t da_start) {
  const uint32_t per_row = variablesPerRow();
  _inputColumns.set_window(args_start);
  uint32_t pk_before = 0;
  for (uint32_t i = 0; i < total_columns; ++i) {
    const Column& column = _tab._columnList[i];
    const bool is_pk = column.IsPrimary();
    const std::optional<uint32_t> slot_index =
        OrderIndex(args_ordering, i, is_pk, pk_before, total_columns, total_pkeys);
    const std::optional<uint32_t> var_index =
        OrderIndex(da_ordering, i, is_pk, pk_before, total_columns, total_pkeys);
    if (is_pk) ++pk_before;
    if (!slot_index || *slot_index >= _inputColumns.window_length()) continue;
    // A column that the statement does not use, such as a non-key column when only keys are bound,
    // gets no variable. Its slot is still set up, because the row carries a value for it.
    SQLDA_VARIABLE* variable =
        var_index && per_row != 0 ? &_inputDA[da_start * per_row + *var_index].entry() : nullptr;
    if (!bindSlot(_inputColumns.slot(*slot_index), i, variable)) return false;
  }
  return true;
}

bool SQLDMLStatement::bindSlot(a_value_hold& slot, uint32_t index, SQLDA_VARIABLE* variable) {
  const Column& column = _tab._columnList[index];
  const auto domain = static_cast<a_defined_domain>(column.GetDomainId());
  const a_defined_domain host = HostDomain(_domainMap, column.GetDomainId());
  slot = {.type = domain,
          .mappedType = host,
          .is_nullable = column.IsNullable(),
          .is_mapped = variable != nullptr};
  // For numerics, len and scale carry precision and scale, as the value's reader needs them to
  // unpack the digits.
  if (host == DOMAIN_NUMERIC) {
    slot.len = static_cast<int16_t>(column.GetWidth() & 0xFFU);
    slot.scale = static_cast<int16_t>(column.GetScale() & 0xFFU);
  } else {
    // The slot's length has 16 bits, so longer values are capped: 40000 becomes 32767.
    slot.len = static_cast<int16_t>(std::min<uint32_t>(
        HostSqlLength(domain, host, column.GetWidth(), column.GetScale()), INT16_MAX));
  }
  if (variable == nullptr) {
    // Decoded and dropped: the scratch area holds the largest such value.
    const size_t words = (std::max<size_t>(ValueSize(column, host), 2) + 7) / 8;
    if (_work_space.size() < words) _work_space.resize(words);
    slot.val = _work_space.data();
    slot.nulls = &_work_indicator;
    return true;
  }
  // The slot refers to the descriptor's own buffers, so it is valid only while _inputDA keeps
  // them.
  slot.val = variable->sqldata;
  slot.nulls = variable->sqlind;
  // A value with host domain DOMAIN_VARIABLE travels through a database variable, which must exist
  // before the statement runs.
  return host != DOMAIN_VARIABLE || createVariable(index, *variable);
}

bool SQLDMLStatement::createVariable(uint32_t index, SQLDA_VARIABLE& variable) {
  char name[kVariableNameLength];
  // Object 3 names its second variable __V_DBSYNC_00000003_1. The counter moves on even if the
  // creation below fails, so a number isn't used twice.
  std::snprintf(name, sizeof name, "__V_DBSYNC_%08x_%u", _objID, _totalVars++);
  const bool text = _tab._columnList[index].GetDomainId() == DOMAIN_LONGBITSTRING;
  const std::string sql =
      std::string("create variable ") + name + (text ? " long varchar" : " long binary");
  if (_syncdb.GetConnection().Execute(sql.c_str()).failed()) return sqlError();
  // Recorded only after the creation succeeded, so dropVariables never tries to drop a variable
  // that was not made.
  _variables.emplace_back(name);
  // The parameter's data is the variable's name, copied with its terminator; the buffer must have
  // room for both.
  std::memcpy(variable.sqldata, name, std::strlen(name) + 1);
  return true;
}

// Returns 0 when the statement fails and also when it touches no row. With _no_execute set it
// reports success without reaching the database.
int SQLDMLStatement::execute() {
  if (_bindFailed) return 0;
  if (_no_execute) return 1;
  const std::optional<sql::Status> status = runReported(1);
  return status && status->rows() > 0 ? 1 : 0;
}

SQLWideDMLStatement::SQLWideDMLStatement(SyncDB& syncdb, const Article& table, uint16_t width)
    : SQLDMLStatement(syncdb, table, COL_ORDER_MIXED) {
  // A batch must fit one descriptor.
  const uint32_t columns = std::max<uint32_t>(table._columnListCnt, 1);
  const uint32_t most = std::max<uint32_t>(sql::Descriptor::kMaxSize / columns, 1);
  // A width of 0 stands for 10. If 10 rows are asked for but only 4 fit the descriptor, the width
  // is 4. It never falls below 1, because both divisor and quotient are raised to at least 1.
  _width = static_cast<uint16_t>(std::min<uint32_t>(width == 0 ? 10 : width, most));
}

bool SQLWideDMLStatement::mapColumnData(uint32_t total_columns, uint32_t total_pkeys,
                                        a_column_ordering args_ordering, uint32_t args_start,
                                        a_column_ordering da_ordering, uint32_t da_start) {
  // One window of slots per row of the batch, each bound to its own group of variables. Moving the
  // window is then enough to make the next row land in the next group, with no copying.
  _inputColumns.reinit(total_columns, _width);
  for (uint32_t row = 0; row < _width; ++row) {
    if (!SQLDMLStatement::mapColumnData(total_columns, total_pkeys, args_ordering, args_start + row,
                                        da_ordering, da_start + row)) {
      return false;
    }
  }
  // Binding has moved the window to the last row. It must return to 0, since the first decoded row
  // belongs to the first group and flushPending takes the window's number as the count of waiting
  // rows.
  _inputColumns.set_window(0);
  return true;
}

int SQLWideDMLStatement::executeWindows(uint32_t rows) {
  // Rewound before the statement runs, so the batch counts as used up even if it fails, and the
  // next row starts a new one.
  _inputColumns.set_window(0);
  const std::optional<sql::Status> status = runReported(rows);
  return status && status->rows() > 0 ? 1 : 0;
}

int SQLWideDMLStatement::flushPending() {
  if (_bindFailed) return 0;
  if (_no_execute) return 1;
  // SQLInsert::execute moves the window on after each queued row, so its number equals the rows
  // waiting: after three rows it is 3. With none waiting, the flush succeeds without running
  // anything.
  const uint32_t pending = _inputColumns.current_window();
  return pending == 0 ? 1 : executeWindows(pending);
}

bool SQLInsert::createStatement() {
  std::string columns;
  std::string values;
  for (uint32_t i = 0; i < columnCount(); ++i) {
    if (i != 0) {
      columns += ", ";
      values += ',';
    }
    columns += QuoteIdentifier(_tab._columnList[i].GetName());
    values += '?';
  }
  // The markers follow table order, as does the mixed ordering of the descriptor. The text holds
  // one list of values however wide the batch is; the number of rows is given at execution. A row
  // whose key already exists is updated.
  return prepareStatement("insert into " + tableName() + " (" + columns +
                          ") on existing update  values(" + values + ")") &&
         describeInputs(_width);
}

int SQLInsert::execute() {
  if (_bindFailed) return 0;
  if (_no_execute) return 1;
  // With a width of 10, nine calls only advance the window and the tenth sends all ten rows. A
  // result of 1 can therefore mean just that the row is queued, and an error in it shows up at a
  // later execute or flush. A width of 1 sends every row at once.
  const uint32_t next = _inputColumns.current_window() + 1;
  if (next < _width) {
    _inputColumns.set_window(next);
    return 1;
  }
  return executeWindows(_width);
}

// Builds the condition from the key columns only. A table without a key would leave it empty,
// which is why DeleteRowOperator returns null for such a table before this runs.
bool SQLDelete::createStatement() {
  std::string where;
  for (uint32_t i = 0; i < columnCount(); ++i) {
    const Column& column = _tab._columnList[i];
    if (!column.IsPrimary()) continue;
    if (!where.empty()) where += " and ";
    where += QuoteIdentifier(column.GetName()) + " = ?";
  }
  return prepareStatement("delete " + tableName() + " where " + where) && describeInputs(1);
}

int SQLDelete::execute() {
  if (_bindFailed) return 0;
  if (_no_execute) return 1;
  // Queued rows go to the database before the delete, which keeps the order in which operations
  // arrived. Otherwise a waiting insert of the same key would run afterwards and bring the row
  // back.
  if (_pending != nullptr && _pending->flushPending() == 0) return 0;
  const std::optional<sql::Status> status = runReported(1);
  if (!status) return 0;
  // A missing row is neither reported nor recorded: the caller counts it.
  if (status->not_found()) return _ignore_not_found ? 1 : 0;
  return status->rows() > 0 ? 1 : 0;
}

bool SQLDeleteAll::createStatement() { return prepareStatement("delete " + tableName()); }

int SQLDeleteAll::execute() {
  if (_no_execute) return 1;
  // Waiting rows are flushed first, so that the delete removes them too instead of having them
  // inserted into the emptied table later.
  if (_pending != nullptr && _pending->flushPending() == 0) return 0;
  const std::optional<sql::Status> status = runReported(1);
  if (!status) return 0;
  // The count is written only after a successful run, and an empty table counts as 0 and as
  // success, unlike in SQLDelete::execute.
  if (_rowCnt != nullptr) {
    *_rowCnt = status->not_found() ? 0 : static_cast<uint32_t>(std::max(status->rows(), 0));
  }
  return 1;
}

namespace {

// Sets no_execute and then prepares the statement, which happens even when it will not be run, so
// a bad statement still shows up. On failure the operator is destroyed and null is returned.
template <typename Operator>
std::unique_ptr<RowOperator> Started(std::unique_ptr<Operator> op, bool no_execute) {
  op->setNoExecute(no_execute);
  if (op->init() == 0) return nullptr;
  return op;
}

}  // namespace

std::unique_ptr<RowOperator> InsertRowOperator(SyncDB& syncdb, const Article& table,
                                               uint16_t insertwidth, bool noExecute) {
  try {
    return Started(std::make_unique<SQLInsert>(syncdb, table, insertwidth), noExecute);
  } catch (const std::bad_alloc&) {
    AbandonForLackOfMemory();
  }
}

// `pending` is kept as a plain pointer and flushed before each delete, so it must outlive the new
// operator. It may be null when nothing is batched.
std::unique_ptr<RowOperator> DeleteRowOperator(SyncDB& syncdb, const Article& table,
                                               bool no_execute, RowOperator* pending) {
  try {
    auto op = std::make_unique<SQLDelete>(syncdb, table, pending);
    if (op->totalPKeys() == 0) return nullptr;
    return Started(std::move(op), no_execute);
  } catch (const std::bad_alloc&) {
    AbandonForLackOfMemory();
  }
}

std::unique_ptr<RowOperator> DeleteAllRowOperator(SyncDB& syncdb, const Article& table,
                                                  bool noExecute, uint32_t* rowcnt,
                                                  RowOperator* pending) {
  // Zeroed up front, so the caller finds 0 if preparing fails or the statement is not executed.
  // The pointer is kept for execute and has to stay valid until then.
  if (rowcnt != nullptr) *rowcnt = 0;
  try {
    return Started(std::make_unique<SQLDeleteAll>(syncdb, table, rowcnt, pending), noExecute);
  } catch (const std::bad_alloc&) {
    AbandonForLackOfMemory();
  }
}

}  // namespace admintool::sync
