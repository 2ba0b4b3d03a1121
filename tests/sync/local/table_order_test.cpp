// The table order: computed from the foreign keys, given by the user, or read from a download.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph_catalog.h"
#include "support/started_library.h"
#include "sync/client/recording_report.h"

namespace admintool::sync {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

std::vector<TableSort_TableId> Order(TableSortBase& sorter) {
  std::vector<TableSort_TableId> ids;
  for (TableSort_Table* table = sorter.GetFirstTable(); table != nullptr;
       table = sorter.GetNextTable()) {
    ids.push_back(table->id());
  }
  return ids;
}

// A key pair names the referencing table first: {1, 2} means that 1 references 2, so 2 has to come
// before 1.
struct Schema {
  std::vector<TableSort_TableId> sync;
  std::vector<TableSort_TableId> outside;
  std::vector<std::pair<TableSort_TableId, TableSort_TableId>> keys;
};

class TableOrder : public admintool::test::LibraryTest {
 protected:
  void Load(const Schema& schema) {
    for (TableSort_TableId tid : schema.sync) catalog_.Sync(tid);
    for (TableSort_TableId tid : schema.outside) catalog_.Outside(tid);
    for (auto [table, pk] : schema.keys) catalog_.Key(table, pk);
  }
  int SortAll(TableSortBase& sorter) {
    catalog_.Fill(sorter);
    return sorter.Sort(info_);
  }

  test::GraphCatalog catalog_;
  test::RecordingReport report_;
  // Built from the two members above, so it must stay declared below them: members are initialized
  // in the order of their declaration.
  TableSortContext info_{catalog_, report_};
};

struct SorterCase {
  const char* what;
  Schema schema;
  int result;
  std::vector<TableSort_TableId> order;
  std::vector<uint16_t> messages;
};

TEST_F(TableOrder, SorterPutsReferencedTablesFirst) {
  // In the longest path case, 1 references 4 directly and 3 by way of 2. So 3 and 4 are at depth
  // 0, 2 is at depth 1 and 1 at depth 2; had 1 taken its depth from the short path, it would tie
  // with 2. Equals come out latest first: 4, 3, 2, 1.
  const std::vector<SorterCase> cases = {
      {"later tables first among equals", {{1, 2, 3}, {}, {}}, SORT_OK, {3, 2, 1}, {}},
      {"a chain, added child first", {{1, 2, 3}, {}, {{1, 2}, {2, 3}}}, SORT_OK, {3, 2, 1}, {}},
      {"a chain, added parent first", {{3, 2, 1}, {}, {{1, 2}, {2, 3}}}, SORT_OK, {3, 2, 1}, {}},
      {"depth is the longest path",
       {{1, 2, 3, 4}, {}, {{1, 4}, {1, 2}, {2, 3}}},
       SORT_OK,
       {4, 3, 2, 1},
       {}},
      {"a self reference is a warning",
       {{1, 2}, {}, {{1, 1}, {1, 2}}},
       SORT_OK,
       {2, 1},
       {1398, 1399, 1416}},
      {"through an outside table", {{1, 2}, {9}, {{2, 9}, {9, 1}}}, SORT_OK, {1, 2}, {}},
      {"outside self reference is silent",
       {{1, 2}, {9}, {{2, 9}, {9, 9}, {9, 1}}},
       SORT_OK,
       {1, 2},
       {}},
      {"a cycle leaves the list",
       {{1, 2, 3}, {}, {{1, 2}, {2, 1}}},
       SORT_CYCLE_FOUND,
       {3, 2, 1},
       {1398, 1399, 1416, 1416}},
      {"a cycle through outside tables",
       {{1, 2}, {8, 9}, {{1, 8}, {8, 9}, {9, 2}, {2, 1}}},
       SORT_CYCLE_FOUND,
       {2, 1},
       {1398, 1399, 1416, 1416, 1416, 1416}},
      {"an unknown parent", {{1, 2}, {}, {{1, 7}}}, SORT_MISSING_TABLE, {2, 1}, {1144}},
  };
  for (const SorterCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::GraphCatalog catalog;
    // info_ was built with catalog_ and report_, so each case resets these two in place; leftovers
    // would add tables, keys or messages to the next case.
    catalog_ = catalog;
    report_.Clear();
    Load(c.schema);
    TableSorter sorter(1, static_cast<uint32_t>(c.schema.sync.size()));
    EXPECT_EQ(SortAll(sorter), c.result);
    // Checked after failures too: with a cycle or an unknown parent the list still holds each
    // table once, in these cases the latest added first.
    EXPECT_THAT(Order(sorter), ElementsAreArray(c.order));
    EXPECT_THAT(report_.numbers(), ElementsAreArray(c.messages));
  }
}

TEST_F(TableOrder, CycleListsItsTablesAndStaysFound) {
  Load({{1, 2}, {}, {{1, 2}, {2, 1}}});
  TableSorter sorter(1, 2);
  ASSERT_EQ(SortAll(sorter), SORT_CYCLE_FOUND);
  ASSERT_EQ(report_.issued().size(), 4U);
  EXPECT_EQ(report_.issued()[0].severity, Severity::kWarning);
  EXPECT_THAT(report_.issued()[2].text, ::testing::HasSubstr("dba.t"));
  EXPECT_NE(report_.issued()[2].text, report_.issued()[3].text);
  report_.Clear();
  EXPECT_EQ(sorter.Sort(info_), SORT_CYCLE_FOUND);
}

TEST_F(TableOrder, EachSubscriptionAddsAndSortsAgain) {
  Load({{1, 2, 3, 4}, {}, {{2, 1}, {4, 3}}});
  TableSorter sorter(2, 6);
  catalog_.Fill(sorter, 0, 2);
  ASSERT_EQ(sorter.Sort(info_), SORT_OK);
  EXPECT_THAT(Order(sorter), ElementsAre(1, 2));
  // The second subscription's tables come first among equals.
  catalog_.Fill(sorter, 2, 4);
  ASSERT_EQ(sorter.Sort(info_), SORT_OK);
  // 1 and 3 reference nothing, while 2 and 4 are one level deeper. Within a level the later table
  // leads: 3, 1, then 4, 2.
  EXPECT_THAT(Order(sorter), ElementsAre(3, 1, 4, 2));

  TableArticle again{1, "dba", "t1"};
  int new_table = 1;
  TableSort_Table* first = sorter.AddTable(&again, new_table);
  EXPECT_EQ(new_table, 0);
  // The index stays that of the first addition, although table 1 now stands second in the sorted
  // order.
  EXPECT_EQ(first->_index, 0U);
  sorter.AddMembership(first->_index, 0);
  sorter.AddMembership(first->_index, 1);
  // Memberships 0 and 1 set bits 0 and 1: 0b01 | 0b10 = 0b11. The entry at index 1 was given none
  // and stays 0.
  EXPECT_EQ(sorter.GetMembershipBits(first->_index)[0], 0b11);
  EXPECT_EQ(sorter.GetMembershipBits(1)[0], 0);
}

TEST_F(TableOrder, OutsideTablesAreLoadedOnce) {
  Load({{1, 2, 3}, {8, 9}, {{1, 8}, {2, 9}, {3, 8}, {8, 9}, {9, 8}}});
  // Only the outside tables 8 and 9 form a cycle; 1, 2 and 3 merely lead into it, and that is
  // enough for SORT_CYCLE_FOUND.
  TableSorter sorter(1, 3);
  // The outside tables reference each other; resolving their keys must still end.
  EXPECT_EQ(SortAll(sorter), SORT_CYCLE_FOUND);
  EXPECT_EQ(catalog_.loads, 1);
}

struct OrderCase {
  const char* order;
  bool checking;
  int result;
  std::vector<TableSort_TableId> tables;
  std::vector<uint16_t> messages;
};

// Names match in either case, with or without the owner; blanks around them and empty items are
// passed over. Names that fit no table, such as t9 and nobody.t3, are ignored, so the second case
// reads as t2, t1, t3, t4.
TEST_F(TableOrder, UserOrder) {
  // Table 1 references 2; 3 and 4 reference each other.
  const std::vector<OrderCase> cases = {
      {"t2,t1,t3,t4", true, SORT_OK, {2, 1, 3, 4}, {}},
      {"dba.t2,,,DBA.T1, t9 ,T3,nobody.t3,t4", false, SORT_OK, {2, 1, 3, 4}, {}},
      {"t1,t2,t3,t4", false, SORT_OK, {1, 2, 3, 4}, {}},
      {"t1,t2,t3,t4", true, SORT_FAILED, {1, 2, 3, 4}, {1024}},
      {"t2,t1,t4,t3", true, SORT_OK, {2, 1, 4, 3}, {}},
      {"t2,t1,t3", true, SORT_FAILED, {4, 3, 2, 1}, {1023}},
      {"t2,t1", false, SORT_FAILED, {4, 3, 2, 1}, {1023, 1023}},
      {"t2,t1,dba.t2,t3,t4", false, SORT_FAILED, {4, 3, 2, 1}, {1022}},
  };
  // A wrong order gives 1024 but keeps the user's sequence. Each table left out gives a 1023, so
  // "t2,t1" gives two, for t3 and t4, and a repeated table gives 1022; in both cases the user's
  // sequence is not taken over. As 3 and 4 reference each other, either may come first, even with
  // checking.
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.order);
    test::GraphCatalog catalog;
    catalog_ = catalog;
    report_.Clear();
    Load({{1, 2, 3, 4}, {}, {{1, 2}, {3, 4}, {4, 3}}});
    TableSortVerifier sorter(c.order, 1, 4, c.checking);
    EXPECT_EQ(SortAll(sorter), c.result);
    EXPECT_THAT(Order(sorter), ElementsAreArray(c.tables));
    EXPECT_THAT(report_.numbers(), ElementsAreArray(c.messages));
  }
}

TEST_F(TableOrder, UserOrderMessagesNameTheTables) {
  Load({{1, 2}, {}, {{1, 2}}});
  // Both names mean table 2, and table 1 is left out as well, yet only the repetition is reported.
  TableSortVerifier twice("t2,dba.t2", 1, 2, true);
  EXPECT_EQ(SortAll(twice), SORT_FAILED);
  TableSortVerifier wrong("t1,t2", 1, 2, true);
  EXPECT_EQ(SortAll(wrong), SORT_FAILED);
  ASSERT_EQ(report_.issued().size(), 2U);
  EXPECT_THAT(report_.issued()[0].text, ::testing::HasSubstr("dba.t2"));
  EXPECT_THAT(report_.issued()[1].text, ::testing::HasSubstr("dba.t2 after dba.t1"));
}

TEST_F(TableOrder, CheckedOrderPassesThroughOutsideTables) {
  // 1 references outside 9, which references 2: 2 must come first.
  Load({{1, 2}, {9}, {{1, 9}, {9, 2}}});
  TableSortVerifier wrong("t1,t2", 1, 2, true);
  EXPECT_EQ(SortAll(wrong), SORT_FAILED);
  TableSortVerifier right("t2,t1", 1, 2, true);
  EXPECT_EQ(SortAll(right), SORT_OK);
  EXPECT_THAT(report_.numbers(), ElementsAre(1024));
}

TEST_F(TableOrder, CheckedOrderSizesItsSpansAtEverySort) {
  // The first subscription holds tables 1 and 2 in a cycle; the second adds 3 to 40, with a cycle
  // of 39 and 40 far past the first sort's table count, and 3 referencing 4.
  std::string order = "t1,t2";
  for (TableSort_TableId tid = 1; tid <= 40; ++tid) {
    catalog_.Sync(tid);
    if (tid > 2) order += ",t" + std::to_string(tid);
  }
  for (auto [table, pk] : {std::pair{1U, 2U}, {2U, 1U}, {39U, 40U}, {40U, 39U}}) {
    catalog_.Key(table, pk);
  }
  TableSortVerifier sorter(order.c_str(), 2, 40, true);
  catalog_.Fill(sorter, 0, 2);
  // The order names 40 tables while the sorter holds two; names that have no table yet are no
  // error. 1 and 2 reference each other, so neither can be out of place.
  ASSERT_EQ(sorter.Sort(info_), SORT_OK);
  catalog_.Fill(sorter, 2, 40);
  EXPECT_EQ(sorter.Sort(info_), SORT_OK);
  EXPECT_EQ(Order(sorter).size(), 40U);
  EXPECT_THAT(report_.numbers(), IsEmpty());

  // A later subscription's table that makes the order wrong is found too.
  TableArticle late{41, "dba", "t41"};
  const std::string grown_order = order + ",t41";
  TableSortVerifier grown(grown_order.c_str(), 2, 41, true);
  catalog_.Fill(grown, 0, 2);
  ASSERT_EQ(grown.Sort(info_), SORT_OK);
  catalog_.Fill(grown, 2, 40);
  int new_table = 0;
  grown.AddForeignKey(grown.AddTable(&late, new_table), 40);
  // 41 referencing 40 fits the order, but 3 referencing 41 does not, as t3 stands far ahead of
  // t41. That gives the single 1024 below.
  grown.AddForeignKey(grown.FindTable(3, info_), 41);
  EXPECT_EQ(grown.Sort(info_), SORT_FAILED);
  EXPECT_THAT(report_.numbers(), ElementsAre(1024));
}

TEST_F(TableOrder, DownloadNamesTheTables) {
  Load({{1, 2, 3}, {}, {}});
  catalog_.Sync(4, "T4", "other");
  TableSortDummy sorter(1, 4);
  EXPECT_EQ(SortAll(sorter), SORT_OK);
  sorter.StartTableOrder();
  ASSERT_NE(sorter.AddTable("t2", report_), nullptr);
  EXPECT_EQ(sorter.AddTable("t4", report_)->owner, "other");
  EXPECT_EQ(sorter.AddTable("T2", report_), nullptr);
  // Names are taken whole here: the owner is not split off as in a user's order, so dba.t1 is
  // unknown although t1 exists.
  EXPECT_EQ(sorter.AddTable("dba.t1", report_), nullptr);
  EXPECT_FALSE(sorter.EndTableOrder(report_));
  // In turn: T2 repeats t2 (1261), dba.t1 is unknown (1260), and at the end tables 1 and 3 were
  // not named (1240).
  EXPECT_THAT(report_.numbers(), ElementsAre(1261, 1260, 1240));
  EXPECT_THAT(Order(sorter), ElementsAre(2, 4));

  report_.Clear();
  // Starting again forgets the names taken so far; otherwise t4 and t2 would count as repeated.
  sorter.StartTableOrder();
  for (const char* name : {"t3", "t1", "t4", "t2"})
    ASSERT_NE(sorter.AddTable(name, report_), nullptr);
  EXPECT_TRUE(sorter.EndTableOrder(report_));
  EXPECT_THAT(Order(sorter), ElementsAre(3, 1, 4, 2));
  EXPECT_THAT(report_.numbers(), IsEmpty());
}

}  // namespace
}  // namespace admintool::sync
