// The entries that replication needs and that a script does not show.
#include "log/sql_writer/sql_backend.h"

#include <gmock/gmock.h>

#include <algorithm>

#include "storage/temp/stores/store_admin.h"

namespace admintool {
namespace {

using ::testing::ElementsAreArray;

// Defaulted equality compares id and text too, so an expected {OP_RESET} matches only an entry
// whose id is 0 and whose text is empty.
struct Entry {
  a_op_type type;
  uint32_t id = 0;
  std::string text = {};  // with blanks for line ends, and none doubled

  bool operator==(const Entry&) const = default;
  friend void PrintTo(const Entry& entry, std::ostream* out) {
    *out << '{' << int{entry.type} << ", " << entry.id << ", " << entry.text << '}';
  }
};

// A null pointer gives a default-constructed value instead of an empty string, which lets Place
// leave a partition value unset.
OwnedLogValue Text(const char* text) {
  return text != nullptr ? OwnedLogValue(LogOpValueInitRef(text)) : OwnedLogValue();
}

// A test first describes the row and its articles with Place and Fill, then hands the logging
// calls to Expect. The model must be complete by then, because Expect passes it to LogInit before
// it runs the operations.
class SqlBackendTest : public ::testing::Test {
 protected:
  SqlBackendTest() {
    admin_.init({}, {});
    sinfo_.omit_comments = true;
    sinfo_.output_func = [this](a_output_data& piece) {
      std::string text(piece.text());
      // Line ends become blanks before doubled blanks are removed, so a line end next to a blank
      // shrinks to one blank as well: "(1)\n WHERE" is compared as "(1) WHERE". Doubled blanks
      // inside a value would shrink too, so test values should not hold them.
      std::ranges::replace(text, '\n', ' ');
      const auto both_blank = [](char a, char b) { return a == ' ' && b == ' '; };
      text.erase(std::unique(text.begin(), text.end(), both_blank), text.end());
      entries_.push_back({piece.op_type, piece.id, text});
      // The length returned is that of the piece as it was handed over, not of the shortened copy.
      return static_cast<int>(piece.length);
    };
    model_.td = &AddTable(1, "t");
  }

  // With the key k and the columns a and b.
  a_log_table& AddTable(a_table_id id, const char* name) {
    a_log_table table{.tid = id, .table_name = Text(name), .primary_key = true};
    for (const char* column : {"k", "a", "b"}) {
      // The number is read before the push, so k is 0, a is 1 and b is 2. The column sets and
      // value lists of the tests count on this order, and k alone gets the where flag that goes
      // with the primary key.
      const auto number = static_cast<uint32_t>(table.column_list.size());
      table.column_list.push_back({.column_nbr = number,
                                   .column_name = Text(column),
                                   .maxlength = 4,
                                   .where = number == 0});
    }
    return model_.LogOpAddTable(std::move(table));
  }

  static a_log_article& AddArticle(a_log_table& table, a_pub_id publication,
                                   std::initializer_list<uint32_t> columns) {
    a_log_article& article = table.article_list.emplace_back();
    article.pub_id = publication;
    // The 3 is the number of columns that AddTable gives a table; another column there needs a
    // larger set here.
    article.column_set.reset(SetEmpty(3));
    for (const uint32_t column : columns) {
      // The set is released before the call and the result is taken back, so it never has two
      // owners, and a set returned at another address is not lost.
      article.column_set.reset(SetAddElement(article.column_set.release(), column));
    }
    return article;
  }

  // Places an article of table t in relation to the row being logged. The value belongs to the row
  // as it is now, the old value to the row before an update.
  void Place(a_pub_id publication, std::initializer_list<uint32_t> columns, PartitionCode code,
             const char* value = nullptr, const char* old_value = nullptr) {
    a_log_article& article = AddArticle(*model_.td, publication, columns);
    article.type = code;
    article.part_result = Text(value);
    article.old_part_result = Text(old_value);
  }

  // A null pointer leaves the column out.
  void Fill(a_val_list& list, const std::vector<const char*>& values) {
    for (uint32_t column = 0; column < values.size(); ++column) {
      // With {nullptr, "20"}, column 1 gets 20, column 0 is skipped, and column 2 is left out
      // because the list ends before it.
      if (values[column] == nullptr) continue;
      list.LogOpAddValue(*model_.td, column).data = LogOpValueInitRef(values[column]);
    }
  }

  // Runs the operations as one transaction of connection 1 and compares what came out from LogInit
  // to LogFini, in order, so an unexpected extra entry fails the test as well. The comparison
  // waits for LogFini because entries may leave the backend as late as the end of the transaction.
  void Expect(FunctionRef<void()> operations, const std::vector<Entry>& expected) {
    ASSERT_TRUE(backend_.LogInit(sinfo_, model_, /*verify_threshold=*/100, nullptr));
    backend_.LogSetConnection(1, admin_.create(TC_TRAN_PAGE), nullptr);
    operations();
    backend_.LogEndTransaction(LOG_STORE_AND_OUTPUT_TRANSACTION, 0, true);
    backend_.LogFini();
    EXPECT_THAT(entries_, ElementsAreArray(expected));
  }

  // Members are destroyed in reverse order, so the backend goes before the store admin, the scan
  // settings and the model that it was given.
  VAdmin admin_;
  a_scan_log sinfo_;
  a_log_operation model_;
  LogSQL backend_;
  std::vector<Entry> entries_;
};

// Articles 1 and 4 share the columns k and a and are served by one statement. The pass with all
// columns comes first although article 1 was placed first. Article 3 has kPartitionNone, so
// neither its id nor its column set shows up in the entries.
TEST_F(SqlBackendTest, InsertHasOnePassForEachSetOfColumns) {
  Place(1, {0, 1}, kPartitionInside);
  Place(2, {0, 1, 2}, kPartitionInside, "east");
  Place(3, {0, 2}, kPartitionNone);
  Place(4, {0, 1}, kPartitionInside, "west");
  Fill(model_.new_val_list, {"1", "2", "3"});
  Expect(
      [&] {
        // The 7 appears in no expected entry.
        backend_.LogFilterUser(7);
        backend_.LogInsert(true, 0);
      },
      {{OP_SUBSCRIBE_BY, 2, "east"},
       {OP_NORMAL, 0, "INSERT INTO t(k,a,b) VALUES (1,2,3)"},
       {OP_RESET},
       {OP_SUBSCRIBE, 1},
       {OP_SUBSCRIBE_BY, 4, "west"},
       {OP_REMOTE, 0, "INSERT INTO t(k,a) VALUES (1,2)"},
       {OP_RESET},
       {OP_REMOVE, 1, "DELETE FROM t WHERE k=1"}});
}

// An article whose partition changes needs an INSERT for the new value and a DELETE for the old
// one, one that is entered needs the INSERT, and one that is left needs the DELETE. A plain UPDATE
// remains for article 3, which the row stays in. Article 4 shares the first pass despite its
// smaller column set, since a DELETE names just the key.
TEST_F(SqlBackendTest, UpdateBecomesInsertsAndDeletesWhereTheRowMoves) {
  sinfo_.verify = VERIFY_ALL;
  Place(1, {0, 1, 2}, kPartitionChanges, "new", "old");
  Place(2, {0, 2}, kPartitionEnters);  // has no changed column
  Place(3, {0, 1}, kPartitionInside);
  Place(4, {0, 1}, kPartitionLeaves);
  Fill(model_.orig_val_list, {"1", "2", "3"});
  // Only a changes, so the INSERT must take k and b from the original row, which gives (1,20,3).
  // The UPDATE sets a alone, while VERIFY_ALL checks the old values of a and b, or of a alone
  // where the article lacks b.
  Fill(model_.new_val_list, {nullptr, "20"});
  Expect([&] { backend_.LogUpdate(false, OP_UNFILTERED, true, 0); },
         {{OP_NEW_SUBSCRIBE_BY, 1, "new"},
          {OP_OLD_SUBSCRIBE_BY, 1, "old"},
          {OP_OLD_SUBSCRIBE, 4},
          {OP_NEW, 1, "INSERT INTO t(k,a,b) VALUES (1,20,3)"},
          {OP_OLD, 1, "DELETE FROM t WHERE k=1"},
          {OP_UPDATE, 1},
          {OP_NORMAL, 1, "UPDATE t SET a=20 VERIFY (a,b) VALUES (2,3) WHERE k=1"},
          {OP_RESET, 1},
          {OP_NEW_SUBSCRIBE, 2},
          {OP_NEW, 1, "INSERT INTO t(k,b) VALUES (1,3)"},
          {OP_RESET, 1},
          {OP_SUBSCRIBE, 3},
          {OP_UPDATE, 1},
          {OP_REMOTE, 1, "UPDATE t SET a=20 VERIFY (a) VALUES (2) WHERE k=1"},
          {OP_RESET, 1}});
}

TEST_F(SqlBackendTest, ConflictIsReportedWithWhatWasExpectedAndFound) {
  sinfo_.verify = VERIFY_MODIFIED;
  Place(1, {0, 1, 2}, kPartitionInside);
  Fill(model_.orig_val_list, {"1", "2", "3"});
  Fill(model_.new_val_list, {nullptr, "20", "30"});
  // The update expected a to be 9, but the original row holds 2. No expected value is given for b,
  // so it is written as NULL, while FOUND shows the row's real values 2 and 3. The conflict comes
  // with no subscription entry, although article 1 would take the row.
  Fill(model_.verify_val_list, {nullptr, "9"});
  Expect([&] { backend_.LogUpdate(false, OP_UNFILTERED, true, 0); },
         {{OP_UPDATE, 1},
          {OP_REPORT_CONFLICT, 1,
           "UPDATE t SET a=20, b=30 VERIFY (a,b) VALUES (9,NULL) WHERE k=1 FOUND (a,b) VALUES "
           "(2,3)"}});
}

TEST_F(SqlBackendTest, SubscriptionDeletesAndSelectsOnlyItsOwnRows) {
  // The three articles of publication 5 cover the three forms of a condition: a subquery is
  // matched with IN, a plain expression with =, and an article without either has no WHERE. The
  // table named other belongs to publication 6 and must stay out of the result.
  a_log_article& by_query = AddArticle(*model_.td, 5, {0, 2});
  by_query.where = Text("a=1 OR a=2");
  by_query.sub_by = Text("(select r from u)");
  AddArticle(AddTable(2, "u"), 5, {0}).sub_by = Text("r");
  AddArticle(AddTable(3, "v"), 5, {0});
  AddArticle(AddTable(4, "other"), 6, {0});
  // The parentheses matter because AND binds tighter than OR. Without them, a row with a=1 would
  // match whatever the subscription value is. The quote in o'k is doubled inside the SQL literal
  // but stays single in the entries that carry the bare value.
  const std::string in_t = " FROM t WHERE ( a=1 OR a=2 ) AND ( 'o''k' IN (select r from u) )";
  // Rows are deleted in the order t, u, v, but locked and selected in the order v, u, t. The
  // SELECT for the insert leaves out the conditions that the SELECT for the fetch carries.
  Expect(
      [&] {
        backend_.LogSubscriptionUser(8);
        backend_.LogSubscription(5, true, true, LogOpValueInitRef("o'k"));
        backend_.LogSubscription(5, false, false, {});
        // The number is expected as 16 upper-case hexadecimal digits, filled up with zeros.
        backend_.LogReceived(0xABC);
      },
      {{OP_USER, 8},
       {OP_SUBSCRIPTION, 5, "o'k"},
       {OP_DELETE, 0, "DELETE" + in_t},
       {OP_DELETE, 0, "DELETE FROM u WHERE 'o''k' = r"},
       {OP_DELETE, 0, "DELETE FROM v"},
       {OP_LOCK_TABLE, kNoSysNum,
        "LOCK TABLE v IN SHARE MODE; LOCK TABLE u IN SHARE MODE; LOCK TABLE t IN SHARE MODE; "},
       {OP_SELECT_INSERT, 0, "SELECT k FROM v"},
       {OP_SELECT_FETCH, 0, "SELECT k FROM v"},
       {OP_SELECT_INSERT, 0, "SELECT k FROM u"},
       {OP_SELECT_FETCH, 0, "SELECT k FROM u WHERE 'o''k' = r"},
       {OP_SELECT_INSERT, 0, "SELECT k, b FROM t"},
       {OP_SELECT_FETCH, 0, "SELECT k, b" + in_t},
       {OP_START_SUB, 5, "o'k"},
       {OP_USER, kNoSysNum},
       {OP_SUBSCRIPTION, kNoSysNum},
       {OP_USER, kNoSysNum},
       {OP_RECEIVED, 0, "0000000000000ABC"}});
}

}  // namespace
}  // namespace admintool
