// The order in which the synchronized tables are uploaded and downloaded. A table that others
// reference through foreign keys comes before them, so that inserted rows find their parent rows.
// The order is computed from the foreign keys (TableSorter), taken from the user and optionally
// checked (TableSortVerifier), or read table by table from a download (TableSortDummy).
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sync/report/option_report.h"

namespace admintool::sync {

using TableSort_TableId = uint32_t;

enum : int { SORT_OK = 0, SORT_MISSING_TABLE = 1, SORT_FAILED = 2, SORT_CYCLE_FOUND = 3 };

// A synchronized table as the sorter sees it.
struct TableArticle {
  TableSort_TableId _tid = 0;
  std::string owner;
  std::string name;
};

class TableSortBase;

// What the sorter reads from the database: the tables outside the synchronization with their
// foreign keys, loaded on demand, and the names of tables by id.
class TableCatalog {
 public:
  virtual ~TableCatalog() = default;
  // Adds every table outside the synchronization (AddNonPubTable) and its foreign keys.
  virtual bool AddNonPubTables(TableSortBase& sorter) = 0;
  virtual bool GetTableName(TableSort_TableId tid, std::string& owner, std::string& table) = 0;
};

// Where the sorter takes its tables from and sends what it finds.
struct TableSortContext {
  TableCatalog& catalog;
  OptionReport& report;
};

struct TableSort_Table;

struct TableSort_ForeignKey {
  TableSort_TableId _pk_table_id = 0;
  TableSort_Table* _pk_table = nullptr;
};

struct TableSort_Table {
  bool _counted = false;
  bool _visited = false;
  bool _foreign_keys_filled = false;
  std::vector<TableSort_ForeignKey> _fk_list;  // newest first
  int32_t _max_depth = -1;
  const TableArticle* _article = nullptr;
  TableSort_TableId _table_id = static_cast<TableSort_TableId>(-1);
  uint32_t _index = 0;

  TableSort_TableId id() const { return _article != nullptr ? _article->_tid : _table_id; }
};

class TableSortBase {
 public:
  TableSortBase(uint32_t pubCnt, uint32_t max_table_cnt);
  virtual ~TableSortBase() = default;
  TableSortBase(const TableSortBase&) = delete;
  TableSortBase& operator=(const TableSortBase&) = delete;

  virtual int Sort(TableSortContext& syncInfo) = 0;

  // The node of the article's table; new_table tells whether it was added now. New tables go to
  // the head of the list. The caller's max_table_cnt bounds the distinct tables.
  TableSort_Table* AddTable(const TableArticle* article, int& new_table);
  void AddForeignKey(TableSort_Table* table, TableSort_TableId pk_table_id);
  void AddMembership(uint32_t table_index, uint32_t subscription_index);
  const uint8_t* GetMembershipBits(uint32_t table_index) const;
  TableSort_Table* AddNonPubTable(TableSort_TableId tid);

  TableSort_Table* GetFirstTable();
  TableSort_Table* GetNextTable();
  uint32_t table_count() const { return _table_cnt; }

  TableSort_Table* FindTable(TableSort_TableId tid, TableSortContext& syncInfo);
  // The synchronized table of that name (and owner, when not empty), without regard to case.
  TableSort_Table* findTable(std::string_view owner, std::string_view table);

 protected:
  int fillForeignKeyPtrs(TableSort_Table& table, TableSortContext& syncInfo);

  std::vector<TableSort_Table*> _table_list;
  std::vector<TableSort_Table> _table_nodes;
  uint32_t _table_cnt = 0;
  std::vector<std::unique_ptr<TableSort_Table>> _nonsync_table_list;
  std::vector<TableSort_Table*> _table_index;  // ascending table id
  size_t _cur_table = 0;
  bool _nonsync_tables_loaded = false;
  uint32_t _max_table_cnt;
  uint32_t _membership_bytes_per_table;
  std::vector<uint8_t> _table_membership;
};

class TableSorter final : public TableSortBase {
 public:
  using TableSortBase::TableSortBase;
  // A sort after one that met a cycle starts afresh; each cycle is reported once per sorter.
  int Sort(TableSortContext& syncInfo) override;

 private:
  std::set<std::vector<TableSort_TableId>> _reported_cycles;  // the tables of each, sorted
};

class TableSortVerifier final : public TableSortBase {
 public:
  TableSortVerifier(const char* tableOrder, uint32_t pubCnt, uint32_t max_table_cnt,
                    bool table_order_checking);
  int Sort(TableSortContext& syncInfo) override;

 private:
  int verifyOrder(TableSortContext& syncInfo);
  bool checkPubTableDepth(TableSort_Table& pk, int32_t position, TableSort_Table& fk,
                          TableSortContext& syncInfo);
  bool pathExistsTo(TableSort_Table& from, const TableSort_Table& to);

  const char* _table_order;
  bool _order_checking;
  // The span sets of the synchronized tables, a bit per position, made afresh at every Sort since
  // each subscription may add tables; a set is filled on first use.
  std::vector<uint8_t> _span_buffer;
  std::vector<bool> _span_filled;
  uint32_t _span_bytes = 0;
};

class TableSortDummy final : public TableSortBase {
 public:
  using TableSortBase::TableSortBase;
  int Sort(TableSortContext&) override { return SORT_OK; }

  void StartTableOrder();
  // The article of the named table, placed next in the order; null when it is unknown or placed.
  const TableArticle* AddTable(std::string_view tablename, OptionReport& report);
  using TableSortBase::AddTable;
  bool EndTableOrder(OptionReport& report);

 private:
  uint32_t _order_cnt = 0;
};

}  // namespace admintool::sync
