// A small schema in memory: synchronized tables, tables outside the synchronization, and their
// foreign keys, handed to a sorter the way the catalog reads hand them over.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sync/local/table_order.h"

namespace admintool::sync::test {

class GraphCatalog final : public TableCatalog {
 public:
  // A table of the synchronization, named owner.t<tid> unless named otherwise.
  void Sync(TableSort_TableId tid, std::string name = "", std::string owner = "dba") {
    if (name.empty()) name = "t" + std::to_string(tid);
    articles_.push_back({tid, std::move(owner), std::move(name)});
    names_[tid] = {articles_.back().owner, articles_.back().name};
  }
  void Outside(TableSort_TableId tid) {
    outside_.push_back(tid);
    names_[tid] = {"dba", "t" + std::to_string(tid)};
  }
  void Key(TableSort_TableId table, TableSort_TableId pk_table) {
    keys_[table].push_back(pk_table);
  }

  // Adds the synchronized tables [first, last) (one subscription) with their keys.
  void Fill(TableSortBase& sorter, size_t first = 0, size_t last = SIZE_MAX) {
    last = std::min(last, articles_.size());
    for (auto it = articles_.begin() + static_cast<std::ptrdiff_t>(first);
         it != articles_.begin() + static_cast<std::ptrdiff_t>(last); ++it) {
      int new_table = 0;
      TableSort_Table* node = sorter.AddTable(&*it, new_table);
      if (new_table == 0) continue;
      for (TableSort_TableId pk : keys_[it->_tid]) sorter.AddForeignKey(node, pk);
    }
  }
  size_t size() const { return articles_.size(); }

  bool AddNonPubTables(TableSortBase& sorter) override {
    ++loads;
    for (TableSort_TableId tid : outside_) {
      TableSort_Table* node = sorter.AddNonPubTable(tid);
      for (TableSort_TableId pk : keys_[tid]) sorter.AddForeignKey(node, pk);
    }
    return true;
  }
  bool GetTableName(TableSort_TableId tid, std::string& owner, std::string& table) override {
    const auto found = names_.find(tid);
    if (found == names_.end()) return false;
    owner = found->second.first;
    table = found->second.second;
    return true;
  }

  int loads = 0;

 private:
  std::deque<TableArticle> articles_;  // stable addresses for the sorter's nodes
  std::vector<TableSort_TableId> outside_;
  std::map<TableSort_TableId, std::vector<TableSort_TableId>> keys_;
  std::map<TableSort_TableId, std::pair<std::string, std::string>> names_;
};

}  // namespace admintool::sync::test
