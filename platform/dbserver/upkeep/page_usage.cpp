/*
 * Reports how many pages each base table and its indexes take, how full they are and what share of
 * the file they make up. Measure asks SQLite for the figures in one pass and groups them by
 * physical table. ListPageUsage then matches these groups with the catalog and adds summary rows
 * for whatever belongs to no base table.
 */
#include <sqlite3.h>

#include <algorithm>
#include <map>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/rows/physical_schema.h"
#include "dbserver/store/database_file.h"
#include "dbserver/store/store.h"
#include "dbserver/txn/transaction.h"
#include "dbserver/upkeep/upkeep.h"

namespace dbserver {
namespace {

struct Usage {
  int64_t pages = 0;
  int64_t used_bytes = 0;
};

struct TableUsage {
  Usage rows, indexes;
};

struct FileUsage {
  std::map<std::string, TableUsage> tables;  // by SQLite's name for the table
  // Starts with the pages that precede SQLite's own, which dbstat does not count.
  int64_t occupied = kFirstDataPage;
  int64_t total = 0;
};

// One query, so that all figures belong to one state of the database.
Result<FileUsage> Measure(Session& session) {
  enum Column { kTable, kIsIndex, kPages, kUsedBytes, kPageCount };
  Handle& handle = *TRY(session.transaction().Reader());
  // The second argument of dbstat asks for one row per b-tree, in which pageno is the number of
  // its pages. An index is counted under its table through tbl_name. The schema table has no entry
  // in itself, so the join gives NULL and its pages go under the empty name.
  const SqliteStatement query = TRY(handle.Prepare(
      "SELECT coalesce(tbl_name, ''), type = 'index', pageno, pgsize - unused,"
      " (SELECT page_count FROM pragma_page_count) "
      "FROM dbstat('main', 1) AS d LEFT JOIN sqlite_schema AS s ON s.name = d.name"));
  FileUsage file;
  int stepped = SQLITE_OK;
  while ((stepped = sqlite3_step(query.get())) == SQLITE_ROW) {
    const auto number = [&](Column column) { return sqlite3_column_int64(query.get(), column); };
    const unsigned char* name = sqlite3_column_text(query.get(), kTable);
    TableUsage& table = file.tables[name != nullptr ? reinterpret_cast<const char*>(name) : ""];
    Usage& usage = number(kIsIndex) != 0 ? table.indexes : table.rows;
    usage.pages += number(kPages);
    usage.used_bytes += number(kUsedBytes);
    file.occupied += number(kPages);
    file.total = kFirstDataPage + number(kPageCount);
  }
  // The loop also ends on an error, and partial figures must not pass for a result.
  if (stepped != SQLITE_DONE) return Status(handle.LastError());
  const Store& store = session.transaction().store();
  // The file may be longer than the pages that SQLite counts. A store without a path has no file
  // to ask.
  if (!store.path().empty()) file.total = std::max<int64_t>(file.total, store.file().page_count());
  return file;
}

Value Percent(int64_t part, int64_t whole) {
  constexpr int64_t kWhole = 100;
  // Rounds down, so 3 of 8 gives 37. An empty whole gives 0 instead of a division by zero.
  return Value::Integer(whole == 0 ? 0 : part * kWhole / whole);
}

Status ListPageUsage(ProcedureCall& call) {
  Session& session = call.session;
  FileUsage file = TRY(Measure(session));
  const int64_t page_size = session.transaction().store().page_size();
  const auto add_row = [&](ObjectId id, const TableUsage& usage, std::string_view name) {
    const auto& [rows, indexes] = usage;
    call.rows.push_back({Value::Integer(id), Value::Integer(rows.pages),
                         Percent(rows.used_bytes, rows.pages * page_size),
                         Value::Integer(indexes.pages),
                         Percent(indexes.used_bytes, indexes.pages * page_size),
                         Percent(rows.pages + indexes.pages, file.total), Value::Text(name)});
  };

  // Whatever the base tables leave over ends up as other pages. With 100 pages in total, 80
  // occupied and 70 in base tables, 20 are free and 10 are other pages.
  int64_t other_pages = file.occupied;
  for (const Row& table : TRY(session.Query("select table_id, table_name from SYS.SYSTAB "
                                            "where table_type_str = 'BASE' order by table_id"))) {
    const auto id = static_cast<ObjectId>(table[0].integer());
    // A table that was not measured gets an empty entry here and is listed with zeros.
    const TableUsage& usage = file.tables[PhysicalName(TableDef{.id = id})];
    add_row(id, usage, table[1].bytes());
    other_pages -= usage.rows.pages + usage.indexes.pages;
  }
  // The single number becomes the pages of the rows. The used bytes stay 0, and so does the
  // percentage of use in these summary rows.
  add_row(0, {{file.total - file.occupied}}, "Free pages");
  add_row(0, {}, "Bit map pages");  // free pages are kept in a list
  add_row(0, {{other_pages}}, "Other pages");
  add_row(0, {{file.total}}, "Total pages");
  return {};
}

}  // namespace

void RegisterPageUsage(Registry& registry) {
  registry.AddProcedure(
      "qd_table_page_usage() result(TableId unsigned int, TablePages unsigned int, PctUsedT int,"
      " IndexPages unsigned int, PctUsedI int, PctOfFile int, TableName varchar(128))",
      Access::kDbaOnly, ListPageUsage);
}

}  // namespace dbserver
