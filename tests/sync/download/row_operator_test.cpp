// The row operators against a real database: batches, deletes between upserts, missing rows,
// failures, quoted names and the connection variables of long columns.
#include "sync/download/row_operator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

#include "local_table.h"

namespace admintool::sync::test {
namespace {

// Drives the insert, delete and delete-all operators through their input slots and checks the
// table with separate queries. A test creates an operator, may choose a column order, fills the
// slots and calls execute(). Upserts can wait in the insert operator's batch until it is full or
// fini() is called. The delete operators are therefore given the insert operator, which lets
// waiting upserts take effect before a later delete. The slot setters write the value and clear
// the null flag, because a slot may still hold the flag of an earlier row.
void SetInt(a_value_hold& slot, int32_t value) {
  std::memcpy(slot.val, &value, sizeof value);
  *slot.nulls = 0;
}
// The slot holds a length of type a_sql_len and then the bytes, without a terminator: "abc" is
// stored as 3 followed by three characters. Nothing here checks the room, so the text must fit the
// declared column width.
void SetText(a_value_hold& slot, const std::string& text) {
  const auto length = static_cast<a_sql_len>(text.size());
  std::memcpy(slot.val, &length, sizeof length);
  std::memcpy(static_cast<char*>(slot.val) + sizeof length, text.data(), text.size());
  *slot.nulls = 0;
}

class RowOperatorTest : public LocalTableTest {
 protected:
  // The key is the second column, so the caller's order (key first) differs from the table's.
  TableSpec items{"DBA",
                  "items",
                  {{"name", DOMAIN_VARCHAR, "varchar(40)", true, false, 40},
                   {"id", DOMAIN_S_LONG, "integer", false, true}}};

  void SetUp() override {
    LocalTableTest::SetUp();
    Create(items);
  }

  // The rows of items as "id=name" in key order.
  std::string Rows() {
    // The list is sorted by key, so a comparison does not depend on the order in which a batch
    // wrote its rows.
    return Value("select list(string(id, '=', name), ' ' order by id) from items");
  }
  int Count() { return std::stoi(Value("select count(*) from items")); }

  // Expects the key-first order, with id in slot 0 and name in slot 1. The ASSERT leaves only this
  // helper when it fails; the calling test goes on.
  void Upsert(RowOperator& insert, int32_t id, const std::string& name) {
    // The slots are fetched again for each row, as a batch has a separate set of them per waiting
    // row.
    VariantDataArray& slots = insert.inputColumns();
    SetInt(slots.slot(0), id);
    SetText(slots.slot(1), name);
    ASSERT_EQ(insert.execute(), 1) << errors.text();
  }
};

TEST_F(RowOperatorTest, UpsertsWaitForAFullBatch) {
  for (const uint16_t width : {1, 3, 10}) {
    SCOPED_TRACE(width);
    Run("delete from items");
    auto insert = InsertRowOperator(db, items.article(), width, false);
    ASSERT_NE(insert, nullptr);
    insert->setInputColumnOrdering(COL_ORDER_PKEY_FIRST);
    for (int32_t i = 0; i < 25; ++i) {
      Upsert(*insert, i, "n" + std::to_string(i));
      // Integer division rounds down to full batches. At width 3 the fourth upsert gives 4 / 3 * 3
      // = 3 visible rows while one waits; at width 10 the 25 upserts leave 20 visible and fini()
      // writes the other 5.
      EXPECT_EQ(Count(), (i + 1) / width * width);
    }
    ASSERT_EQ(insert->fini(), 1);
    EXPECT_EQ(Count(), 25);
    EXPECT_EQ(Value("select name from items where id = 24"), "n24");
  }
  EXPECT_EQ(errors.text(), "");
}

TEST_F(RowOperatorTest, WidthZeroMeansTen) {
  auto insert = InsertRowOperator(db, items.article(), 0, false);
  EXPECT_EQ(static_cast<SQLInsert&>(*insert).width(), 10);
}

// Random upserts, deletes and delete-alls over few keys end as a model of them does, at every
// width: a delete never passes an upsert of its key that waits in the batch.
TEST_F(RowOperatorTest, DeletesFollowTheUpsertsBeforeThem) {
  for (const uint16_t width : {1, 2, 3, 10}) {
    SCOPED_TRACE(width);
    Run("delete from items");
    // Seeding with the width makes each sequence repeatable, so a failing step can be run again.
    std::mt19937 random(width);
    std::map<int32_t, std::string> model;
    auto insert = InsertRowOperator(db, items.article(), width, false);
    auto remove = DeleteRowOperator(db, items.article(), false, insert.get());
    uint32_t emptied = 0;
    auto clear = DeleteAllRowOperator(db, items.article(), false, &emptied, insert.get());
    ASSERT_TRUE(insert && remove && clear);
    insert->setInputColumnOrdering(COL_ORDER_PKEY_FIRST);
    remove->setInputColumnOrdering(COL_ORDER_PKEY_ONLY);
    for (int step = 0; step < 150; ++step) {
      // Six keys over 150 steps make it likely that a delete meets an upsert of the same key that
      // has not been written yet.
      const int32_t key = static_cast<int32_t>(random() % 6);
      const unsigned what = random() % 10;
      // Draws 0 to 5 upsert, 6 to 8 delete one key and 9 empties the table, about 60, 30 and 10
      // percent of the steps.
      if (what < 6) {
        const std::string name = "v" + std::to_string(step);
        Upsert(*insert, key, name);
        model[key] = name;
      } else if (what < 9) {
        SetInt(remove->inputColumns().slot(0), key);
        ASSERT_EQ(remove->execute(), 1) << errors.text();
        // A missing row does not make execute() fail; it shows in the operator's own last error.
        // The erase updates the model too, and its result of 0 means that the key was absent there
        // as well.
        EXPECT_EQ(remove->getLastSqlError() == SQLC_NOT_FOUND, model.erase(key) == 0) << step;
      } else {
        ASSERT_EQ(clear->execute(), 1);
        // The model includes upserts that may still wait in the batch, so the count is right only
        // if they reach the table before it is emptied.
        EXPECT_EQ(emptied, model.size());
        model.clear();
      }
    }
    ASSERT_EQ(insert->fini(), 1);
    std::string expected;
    for (const auto& [key, name] : model) {
      expected += (expected.empty() ? "" : " ") + std::to_string(key) + "=" + name;
    }
    EXPECT_EQ(Rows(), model.empty() ? "" : expected);
  }
  EXPECT_EQ(errors.text(), "");
  EXPECT_EQ(db.GetLastSqlcode(), 0);  // missing rows record nothing
}

TEST_F(RowOperatorTest, AFailureIsReportedAndKeptOverLaterMissingRows) {
  // At width 1 nothing waits, so the failure comes from the execute() call that sent the bad row
  // and not from a later one.
  auto insert = InsertRowOperator(db, items.article(), 1, false);
  auto remove = DeleteRowOperator(db, items.article(), false, insert.get());
  insert->setInputColumnOrdering(COL_ORDER_PKEY_FIRST);
  remove->setInputColumnOrdering(COL_ORDER_PKEY_ONLY);
  VariantDataArray& slots = insert->inputColumns();
  *slots.slot(0).nulls = -1;  // a NULL key
  SetText(slots.slot(1), "x");
  EXPECT_EQ(insert->execute(), 0);
  const an_sql_code failed = db.GetLastSqlcode();
  EXPECT_LT(failed, 0);
  EXPECT_NE(errors.text().find("(1401)"), std::string::npos) << errors.text();

  SetInt(remove->inputColumns().slot(0), 77);
  EXPECT_EQ(remove->execute(), 1);
  EXPECT_EQ(remove->getLastSqlError(), SQLC_NOT_FOUND);
  // The operator reports its missing row, but the connection's code stays at the earlier failure.
  // If "not found" replaced it, the caller would lose the reason why the download failed.
  EXPECT_EQ(db.GetLastSqlcode(), failed);
}

TEST_F(RowOperatorTest, DeleteAllCountsTheRows) {
  // Starting at 99 shows that creating the operator already sets the count to 0, before anything
  // is executed.
  uint32_t count = 99;
  auto clear = DeleteAllRowOperator(db, items.article(), false, &count);
  EXPECT_EQ(count, 0U);
  ASSERT_EQ(clear->execute(), 1);
  EXPECT_EQ(count, 0U);
  Run("insert into items values ('a', 1), ('b', 2), ('c', 3)");
  ASSERT_EQ(clear->execute(), 1);
  // The same operator runs a second time and reports the three rows of that run.
  EXPECT_EQ(count, 3U);
  EXPECT_EQ(Count(), 0);
}

TEST_F(RowOperatorTest, NothingIsExecutedWhileOnlyCopying) {
  auto insert = InsertRowOperator(db, items.article(), 2, true);
  auto remove = DeleteRowOperator(db, items.article(), true, insert.get());
  uint32_t count = 0;
  auto clear = DeleteAllRowOperator(db, items.article(), true, &count, insert.get());
  Run("insert into items values ('kept', 5)");
  insert->setInputColumnOrdering(COL_ORDER_PKEY_FIRST);
  // Five rows at width 2 fill the batch twice and leave one for fini(), so both ways of writing a
  // batch are tried without a row reaching the table.
  for (int32_t i = 0; i < 5; ++i) Upsert(*insert, i, "no");
  // Key 5 is the row that does exist; a delete that was really executed would remove it.
  SetInt(remove->inputColumns().slot(0), 5);
  EXPECT_EQ(remove->execute(), 1);
  EXPECT_EQ(clear->execute(), 1);
  EXPECT_EQ(insert->fini(), 1);
  EXPECT_EQ(Rows(), "5=kept");
}

TEST_F(RowOperatorTest, NamesWithQuotesAndBlanks) {
  TableSpec odd{"DBA",
                "it\"em s",
                {{"k\"ey", DOMAIN_S_LONG, "integer", false, true},
                 {"va lue\"", DOMAIN_VARCHAR, "varchar(10)", true, false, 10}}};
  Create(odd);
  auto insert = InsertRowOperator(db, odd.article(), 3, false);
  auto remove = DeleteRowOperator(db, odd.article(), false, insert.get());
  uint32_t count = 0;
  auto clear = DeleteAllRowOperator(db, odd.article(), false, &count, insert.get());
  ASSERT_TRUE(insert && remove && clear) << errors.text();
  // A quote inside a name is doubled and the whole name is quoted, so k"ey becomes "k""ey" in the
  // statement.
  EXPECT_EQ(static_cast<SQLDMLStatement&>(*remove).statementText(),
            "delete \"DBA\".\"it\"\"em s\" where \"k\"\"ey\" = ?");
  // Four rows at width 3 write keys 0 to 2 and leave 3 waiting when key 2 is deleted. Keys 0, 1
  // and 3 must remain.
  for (int32_t i = 0; i < 4; ++i) {
    VariantDataArray& slots = insert->inputColumns();
    SetInt(slots.slot(0), i);
    SetText(slots.slot(1), "v");
    ASSERT_EQ(insert->execute(), 1);
  }
  SetInt(remove->inputColumns().slot(0), 2);
  ASSERT_EQ(remove->execute(), 1);
  ASSERT_EQ(insert->fini(), 1);
  EXPECT_EQ(Value("select list(\"k\"\"ey\" order by 1) from " + odd.quoted()), "0,1,3");
  ASSERT_EQ(clear->execute(), 1);
  EXPECT_EQ(count, 3U);
}

TEST_F(RowOperatorTest, TableWithoutKeyHasNoDeleteOperator) {
  // The table in the database does have a key. The operator is refused because the definition
  // passed in names none, and without a key there is nothing to put in the where clause.
  TableSpec keyless{"DBA", "items", {{"name", DOMAIN_VARCHAR, "varchar(40)", true, false, 40}}};
  EXPECT_EQ(DeleteRowOperator(db, keyless.article(), false), nullptr);
}

TEST_F(RowOperatorTest, LongColumnsGetOneVariablePerWindow) {
  TableSpec docs{"DBA",
                 "docs",
                 {{"id", DOMAIN_S_LONG, "integer", false, true},
                  {"body", DOMAIN_LONGBINARY, "long binary", true},
                  {"bits", DOMAIN_LONGBITSTRING, "long varbit", true}}};
  Create(docs);
  std::vector<std::string> names;
  {
    // The operator lives in its own block because its end is part of the test: the variables must
    // be gone once it is destroyed.
    auto insert = InsertRowOperator(db, docs.article(), 3, false);
    ASSERT_NE(insert, nullptr) << errors.text();
    insert->setInputColumnOrdering(COL_ORDER_PKEY_FIRST);
    insert->inputColumns();
    names = static_cast<SQLDMLStatement&>(*insert).variableNames();
    // Two long columns times three rows in the batch make six variables, numbered 0 to 5 in the
    // last character of their names.
    ASSERT_EQ(names.size(), 6U);
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(names[i].substr(0, 11), "__V_DBSYNC_");
      EXPECT_EQ(names[i].back(), static_cast<char>('0' + i));
      EXPECT_EQ(Value("select varexists('" + names[i] + "')"), "1");
    }
    VariantDataArray& slots = insert->inputColumns();
    SetInt(slots.slot(0), 1);
    // The slot of a long column holds the name of a connection variable, not the value. The value
    // is assigned to that variable in SQL, and the insert takes it from there.
    const std::string body(static_cast<const char*>(slots.slot(1).val));
    Run("set " + body + " = 'long value'");
    *slots.slot(2).nulls = -1;
    ASSERT_EQ(insert->execute(), 1);
    ASSERT_EQ(insert->fini(), 1) << errors.text();
  }
  EXPECT_EQ(Value("select string(body, '/', if bits is null then 'NULL' endif) from docs"),
            "long value/NULL");
  for (const std::string& name : names) {
    EXPECT_EQ(Value("select varexists('" + name + "')"), "0");
  }
}

TEST_F(RowOperatorTest, WidthIsCutToWhatOneDescriptorHolds) {
  std::vector<ColumnSpec> columns = {{"id", DOMAIN_S_LONG, "integer", false, true}};
  for (int i = 1; i < 300; ++i)
    columns.push_back({"c" + std::to_string(i), DOMAIN_S_LONG, "integer"});
  TableSpec wide{"DBA", "wide", columns};
  Create(wide);
  auto insert = InsertRowOperator(db, wide.article(), 200, false);
  ASSERT_NE(insert, nullptr);
  // 200 rows of 300 columns would need 60,000 parameters. The width drops to the number of whole
  // rows that fit one descriptor, with the division rounding down.
  EXPECT_EQ(static_cast<SQLInsert&>(*insert).width(), sql::Descriptor::kMaxSize / 300);
}

}  // namespace
}  // namespace admintool::sync::test
