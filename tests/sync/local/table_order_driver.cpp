// table_order: reads a schema from standard input, one statement a line, and prints the table order
// that the sorter computes.
//   sync TID       a synchronized table, added in the order of the lines
//   outside TID    a table outside the synchronization
//   fk TID PK_TID  a foreign key of table TID to table PK_TID
// Prints "ok" and the table ids in order, or "cycle" or "missing"; each message goes to standard
// error as its number. A line that cannot be read gives exit status 2.
#include <iostream>
#include <sstream>
#include <string>

#include "graph_catalog.h"

using namespace admintool::sync;

namespace {

class NumberReport final : public OptionReport {
 public:
  void Issue(Severity, SyncMessage message, admintool::MessageArgs) override {
    std::cerr << message.number << '\n';
  }
};

}  // namespace

int main() {
  test::GraphCatalog catalog;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string kind;
    TableSort_TableId tid = 0;
    TableSort_TableId pk = 0;
    if (!(words >> kind >> tid)) {
      std::cerr << "cannot read: " << line << '\n';
      return 2;
    }
    if (kind == "sync") {
      catalog.Sync(tid);
    } else if (kind == "outside") {
      catalog.Outside(tid);
    } else if (kind == "fk" && words >> pk) {
      catalog.Key(tid, pk);
    } else {
      std::cerr << "cannot read: " << line << '\n';
      return 2;
    }
  }
  TableSorter sorter(1, static_cast<uint32_t>(catalog.size()));
  catalog.Fill(sorter);
  NumberReport report;
  TableSortContext info{catalog, report};
  switch (sorter.Sort(info)) {
    case SORT_OK:
      std::cout << "ok";
      for (TableSort_Table* table = sorter.GetFirstTable(); table != nullptr;
           table = sorter.GetNextTable()) {
        std::cout << ' ' << table->id();
      }
      std::cout << '\n';
      return 0;
    case SORT_CYCLE_FOUND:
      std::cout << "cycle\n";
      return 0;
    default:
      std::cout << "missing\n";
      return 0;
  }
}
