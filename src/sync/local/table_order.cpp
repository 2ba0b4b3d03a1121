#include "sync/local/table_order.h"

#include <algorithm>
#include <span>

#include "base/text/ascii.h"
#include "messages/sync.h"

namespace admintool::sync {
namespace {

constexpr SyncMessage kFkTableMissing{msg::kSyncFkTableMissing, 1144};
constexpr SyncMessage kCycleFound{msg::kSyncFkCycleFound, 1398};
constexpr SyncMessage kCycleTables{msg::kSyncFkCycleTables, 1399};
constexpr SyncMessage kCycleTable{msg::kSyncFkCycleTable, 1416};
constexpr SyncMessage kCycleTableId{msg::kSyncFkCycleTableId, 1417};
constexpr SyncMessage kOrderTableTwice{msg::kSyncOrderTableTwice, 1022};
constexpr SyncMessage kOrderTableOmitted{msg::kSyncOrderTableOmitted, 1023};
constexpr SyncMessage kOrderReferencedLater{msg::kSyncOrderReferencedLater, 1024};
constexpr SyncMessage kDownloadTableUnknown{msg::kSyncDownloadTableUnknown, 1260};
constexpr SyncMessage kDownloadTableTwice{msg::kSyncDownloadTableTwice, 1261};
constexpr SyncMessage kDownloadTableCount{msg::kSyncDownloadTableCount, 1240};

std::string TableName(const TableSort_Table& table) {
  if (table._article == nullptr) return std::to_string(table._table_id);
  return table._article->owner + "." + table._article->name;
}

// The path of the depth search.
class CycleMinder {
 public:
  void Push(TableSort_Table* table) { _table_list.push_back(table); }
  void Pop() { _table_list.pop_back(); }

  // The entries from the first occurrence of the table on top up to the one before the top.
  std::span<TableSort_Table* const> Cycle() const {
    if (_table_list.size() < 2) return {};
    auto first = std::find(_table_list.begin(), _table_list.end() - 1, _table_list.back());
    return {first, _table_list.end() - 1};
  }
  size_t CycleLength() const { return Cycle().size(); }

  void PrintCycle(TableSortContext& syncInfo) const {
    for (const TableSort_Table* table : Cycle()) {
      std::string owner;
      std::string name;
      if (syncInfo.catalog.GetTableName(table->id(), owner, name)) {
        syncInfo.report.Warning(kCycleTable, owner, name);
      } else {
        syncInfo.report.Warning(kCycleTableId, table->id());
      }
    }
  }

 private:
  std::vector<TableSort_Table*> _table_list;
};

using CycleReports = std::set<std::vector<TableSort_TableId>>;

// A cycle already reported by an earlier sort of the same sorter is not reported again.
void ReportCycle(CycleMinder& stack, TableSortContext& syncInfo, CycleReports& reported) {
  std::vector<TableSort_TableId> tables;
  for (const TableSort_Table* table : stack.Cycle()) tables.push_back(table->id());
  std::ranges::sort(tables);
  if (!reported.insert(std::move(tables)).second) return;
  syncInfo.report.Warning(kCycleFound);
  syncInfo.report.Warning(kCycleTables);
  stack.PrintCycle(syncInfo);
}

int32_t calcMaxNonCommitDepth(TableSort_Table& table, CycleMinder& stack,
                              TableSortContext& syncInfo, CycleReports& reported) {
  if (table._counted) {
    stack.Push(&table);
    ReportCycle(stack, syncInfo, reported);
    const size_t length = stack.CycleLength();
    stack.Pop();
    return length == 1 ? 0 : -1;
  }
  if (table._max_depth >= 0) return table._max_depth;
  stack.Push(&table);
  table._counted = true;
  int32_t deepest = -1;
  for (TableSort_ForeignKey& key : table._fk_list) {
    if (key._pk_table == &table) {
      if (table._article != nullptr) {
        stack.Push(&table);
        ReportCycle(stack, syncInfo, reported);
        stack.Pop();
      }
      continue;
    }
    const int32_t depth = calcMaxNonCommitDepth(*key._pk_table, stack, syncInfo, reported);
    if (depth < 0) return -1;  // the path keeps its marks until the next sort
    deepest = std::max(deepest, depth);
  }
  table._counted = false;
  stack.Pop();
  table._max_depth = deepest + 1;
  return table._max_depth;
}

}  // namespace

TableSortBase::TableSortBase(uint32_t pubCnt, uint32_t max_table_cnt)
    : _table_nodes(max_table_cnt),
      _max_table_cnt(max_table_cnt),
      _membership_bytes_per_table((pubCnt + 7) / 8),
      _table_membership(size_t{max_table_cnt} * _membership_bytes_per_table) {
  _table_index.reserve(max_table_cnt);
  _table_list.reserve(max_table_cnt);
}

TableSort_Table* TableSortBase::AddTable(const TableArticle* article, int& new_table) {
  new_table = 0;
  const auto place = std::lower_bound(
      _table_index.begin(), _table_index.end(), article->_tid,
      [](const TableSort_Table* node, TableSort_TableId tid) { return node->id() < tid; });
  if (place != _table_index.end() && (*place)->id() == article->_tid) return *place;
  // The caller bounds the distinct tables; a table beyond that bound is refused, not written past
  // the node array.
  if (_table_cnt == _max_table_cnt) return nullptr;
  TableSort_Table& node = _table_nodes[_table_cnt];
  node._article = article;
  node._index = _table_cnt++;
  _table_list.insert(_table_list.begin(), &node);
  _table_index.insert(place, &node);
  new_table = 1;
  return &node;
}

void TableSortBase::AddForeignKey(TableSort_Table* table, TableSort_TableId pk_table_id) {
  table->_fk_list.insert(table->_fk_list.begin(), TableSort_ForeignKey{pk_table_id, nullptr});
}

void TableSortBase::AddMembership(uint32_t table_index, uint32_t subscription_index) {
  _table_membership[size_t{table_index} * _membership_bytes_per_table + subscription_index / 8] |=
      static_cast<uint8_t>(1U << (subscription_index % 8));
}

const uint8_t* TableSortBase::GetMembershipBits(uint32_t table_index) const {
  return _table_membership.data() + size_t{table_index} * _membership_bytes_per_table;
}

TableSort_Table* TableSortBase::AddNonPubTable(TableSort_TableId tid) {
  auto node = std::make_unique<TableSort_Table>();
  node->_table_id = tid;
  _nonsync_table_list.insert(_nonsync_table_list.begin(), std::move(node));
  return _nonsync_table_list.front().get();
}

TableSort_Table* TableSortBase::GetFirstTable() {
  _cur_table = 0;
  return GetNextTable();
}

TableSort_Table* TableSortBase::GetNextTable() {
  return _cur_table < _table_list.size() ? _table_list[_cur_table++] : nullptr;
}

TableSort_Table* TableSortBase::FindTable(TableSort_TableId tid, TableSortContext& syncInfo) {
  for (TableSort_Table* table : _table_list) {
    if (table->id() == tid) return table;
  }
  if (!_nonsync_tables_loaded) {
    _nonsync_tables_loaded = true;
    if (!syncInfo.catalog.AddNonPubTables(*this)) return nullptr;
  }
  for (const auto& table : _nonsync_table_list) {
    if (table->id() == tid) {
      return fillForeignKeyPtrs(*table, syncInfo) == SORT_OK ? table.get() : nullptr;
    }
  }
  return nullptr;
}

TableSort_Table* TableSortBase::findTable(std::string_view owner, std::string_view table) {
  for (uint32_t i = 0; i < _table_cnt; ++i) {
    TableSort_Table& node = _table_nodes[i];
    if (EqualsIgnoreCase(node._article->name, table) &&
        (owner.empty() || EqualsIgnoreCase(node._article->owner, owner))) {
      return &node;
    }
  }
  return nullptr;
}

int TableSortBase::fillForeignKeyPtrs(TableSort_Table& table, TableSortContext& syncInfo) {
  if (table._foreign_keys_filled) return SORT_OK;
  // Marked before the search, so that outside tables that reference one another end.
  table._foreign_keys_filled = true;
  for (TableSort_ForeignKey& key : table._fk_list) {
    if (key._pk_table != nullptr) continue;
    key._pk_table = FindTable(key._pk_table_id, syncInfo);
    if (key._pk_table == nullptr) {
      syncInfo.report.Error(kFkTableMissing, TableName(table), key._pk_table_id);
      table._foreign_keys_filled = false;
      return SORT_MISSING_TABLE;
    }
  }
  return SORT_OK;
}

int TableSorter::Sort(TableSortContext& syncInfo) {
  for (TableSort_Table* table : _table_list) {
    if (const int result = fillForeignKeyPtrs(*table, syncInfo); result != SORT_OK) return result;
  }
  // A sort that met a cycle left the marks of its path; without them cleared, this sort would
  // meet them as a cycle of no tables.
  for (TableSort_Table* table : _table_list) table->_counted = false;
  for (const auto& table : _nonsync_table_list) table->_counted = false;
  for (TableSort_Table* table : _table_list) {
    CycleMinder stack;
    if (calcMaxNonCommitDepth(*table, stack, syncInfo, _reported_cycles) < 0) {
      return SORT_CYCLE_FOUND;
    }
  }
  std::stable_sort(_table_list.begin(), _table_list.end(),
                   [](const TableSort_Table* left, const TableSort_Table* right) {
                     return left->_max_depth < right->_max_depth;
                   });
  return SORT_OK;
}

TableSortVerifier::TableSortVerifier(const char* tableOrder, uint32_t pubCnt,
                                     uint32_t max_table_cnt, bool table_order_checking)
    : TableSortBase(pubCnt, max_table_cnt),
      _table_order(tableOrder),
      _order_checking(table_order_checking) {}

int TableSortVerifier::Sort(TableSortContext& syncInfo) {
  const std::string_view order = _table_order != nullptr ? _table_order : "";
  for (uint32_t i = 0; i < _table_cnt; ++i) _table_nodes[i]._counted = false;
  std::vector<TableSort_Table*> list;
  size_t start = 0;
  while (start <= order.size()) {
    size_t end = order.find(',', start);
    if (end == std::string_view::npos) end = order.size();
    const std::string_view entry = order.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    const size_t dot = entry.find('.');
    const std::string_view owner = dot == std::string_view::npos ? "" : entry.substr(0, dot);
    const std::string_view name = dot == std::string_view::npos ? entry : entry.substr(dot + 1);
    TableSort_Table* table = findTable(owner, name);
    if (table == nullptr) continue;
    if (table->_counted) {
      syncInfo.report.Error(kOrderTableTwice, owner, owner.empty() ? "" : ".", name);
      return SORT_FAILED;
    }
    table->_counted = true;
    list.push_back(table);
  }
  bool omitted = false;
  for (uint32_t i = 0; i < _table_cnt; ++i) {
    const TableSort_Table& table = _table_nodes[i];
    if (table._counted) continue;
    syncInfo.report.Error(kOrderTableOmitted, table._article->owner, table._article->name);
    omitted = true;
  }
  if (omitted) return SORT_FAILED;
  _table_list = std::move(list);
  return _order_checking ? verifyOrder(syncInfo) : SORT_OK;
}

int TableSortVerifier::verifyOrder(TableSortContext& syncInfo) {
  for (size_t i = 0; i < _table_list.size(); ++i) {
    _table_list[i]->_max_depth = static_cast<int32_t>(i);
    if (const int result = fillForeignKeyPtrs(*_table_list[i], syncInfo); result != SORT_OK) {
      return result;
    }
  }
  for (uint32_t i = 0; i < _table_cnt; ++i) _table_nodes[i]._counted = false;
  // Every sort may follow a subscription that added tables: size the span sets afresh.
  _span_bytes = (_table_cnt + 7) / 8;
  _span_buffer.assign(size_t{_table_cnt} * _span_bytes, 0);
  _span_filled.assign(_table_cnt, false);
  for (TableSort_Table* table : _table_list) {
    for (const TableSort_ForeignKey& key : table->_fk_list) {
      for (const auto& outside : _nonsync_table_list) outside->_visited = false;
      if (!checkPubTableDepth(*key._pk_table, table->_max_depth, *table, syncInfo)) {
        return SORT_FAILED;
      }
    }
  }
  return SORT_OK;
}

bool TableSortVerifier::checkPubTableDepth(TableSort_Table& pk, int32_t position,
                                           TableSort_Table& fk, TableSortContext& syncInfo) {
  if (pk._article == nullptr) {
    if (pk._visited) return true;
    pk._visited = true;
    for (const TableSort_ForeignKey& key : pk._fk_list) {
      if (key._pk_table != nullptr && !checkPubTableDepth(*key._pk_table, position, fk, syncInfo))
        return false;
    }
    return true;
  }
  if (pk._max_depth <= position || pathExistsTo(pk, fk)) return true;
  syncInfo.report.Error(kOrderReferencedLater, pk._article->owner, pk._article->name,
                        fk._article->owner, fk._article->name);
  return false;
}

bool TableSortVerifier::pathExistsTo(TableSort_Table& from, const TableSort_Table& to) {
  uint8_t* span = _span_buffer.data() + size_t{from._index} * _span_bytes;
  if (!_span_filled[from._index]) {
    _span_filled[from._index] = true;
    // A walk over the foreign keys; the visited nodes are marked so that loops end.
    std::vector<TableSort_Table*> pending{&from};
    std::vector<TableSort_Table*> marked{&from};
    from._counted = true;
    while (!pending.empty()) {
      TableSort_Table* table = pending.back();
      pending.pop_back();
      for (const TableSort_ForeignKey& key : table->_fk_list) {
        TableSort_Table* next = key._pk_table;
        if (next == nullptr) continue;
        if (next->_article != nullptr) {
          span[next->_index / 8] |= static_cast<uint8_t>(1U << (next->_index % 8));
        }
        if (next->_counted) continue;
        next->_counted = true;
        marked.push_back(next);
        pending.push_back(next);
      }
    }
    for (TableSort_Table* table : marked) table->_counted = false;
  }
  return (span[to._index / 8] >> (to._index % 8) & 1) != 0;
}

void TableSortDummy::StartTableOrder() {
  _table_list.clear();
  _order_cnt = 0;
  for (uint32_t i = 0; i < _table_cnt; ++i) _table_nodes[i]._counted = false;
}

const TableArticle* TableSortDummy::AddTable(std::string_view tablename, OptionReport& report) {
  TableSort_Table* table = findTable("", tablename);
  if (table == nullptr) {
    report.Error(kDownloadTableUnknown, tablename);
    return nullptr;
  }
  if (table->_counted) {
    report.Error(kDownloadTableTwice, tablename);
    return nullptr;
  }
  table->_counted = true;
  _table_list.push_back(table);
  ++_order_cnt;
  return table->_article;
}

bool TableSortDummy::EndTableOrder(OptionReport& report) {
  if (_order_cnt == _table_cnt) return true;
  report.Error(kDownloadTableCount, _order_cnt, _table_cnt);
  return false;
}

}  // namespace admintool::sync
