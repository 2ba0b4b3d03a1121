// A synchronized table described the way the definitions describe it, and a SyncDB connected to a
// database of its own that holds the table.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "sql/quoting.h"
#include "sync/local/definitions/sync_info.h"
#include "sync/rows/packed_row.h"
#include "sync/support/sync_fixture.h"

namespace admintool::sync::test {

// Turns one list of column descriptions into both the Article that the download code works with
// and the CREATE TABLE statement for the matching real table. TableSpec builds the article once,
// in its constructor, and LocalTableTest connects to the database and runs the statement. Because
// both come from the same specs, the definition and the table cannot drift apart.
struct ColumnSpec {
  std::string name;
  a_defined_domain domain;
  std::string sql_type;
  bool nullable = true;
  bool primary = false;
  uint32_t width = 0;
  uint16_t scale = 0;
};

// The article of a table with these columns, in this order.
class TableSpec {
 public:
  TableSpec(std::string owner, std::string name, std::vector<ColumnSpec> columns)
      : owner_(std::move(owner)), name_(std::move(name)), specs_(std::move(columns)) {
    std::strncpy(article_._tableOwner, owner_.c_str(), kSyncNameLen);
    std::strncpy(article_._tableName, name_.c_str(), kSyncNameLen);
    uint32_t bits = 0;
    // Walks specs_, since the columns parameter has been moved from by now.
    for (const ColumnSpec& spec : specs_) {
      Column column;
      column._columnName = spec.name.c_str();
      column._domainId = static_cast<uint16_t>(spec.domain);
      column._width = spec.width;
      column._scale = spec.scale;
      column._nullable = spec.nullable;
      column._primary = spec.primary;
      columns_.push_back(column);
      bits += RPBitsForDomain(spec.domain, spec.nullable);
      if (spec.primary) ++article_._pkColCnt;
    }
    // Set after the loop because push_back may move the array, which would leave an earlier
    // pointer dangling.
    article_._columnList = columns_.data();
    article_._columnListCnt = static_cast<uint32_t>(columns_.size());
    // Rounds the bits up to whole bytes: 17 bits give (17 + 7) / 8 = 3.
    article_._byteCnt = static_cast<uint16_t>((bits + 7) / 8);
  }
  // A copy's article would still point into the columns of the original.
  TableSpec(const TableSpec&) = delete;
  TableSpec& operator=(const TableSpec&) = delete;

  const Article& article() const { return article_; }
  const std::vector<ColumnSpec>& columns() const { return specs_; }
  std::string quoted() const { return QuoteIdentifier(owner_, name_); }

  // Each column ends with a comma because the key clause follows it, so at least one column must
  // be primary.
  std::string CreateSql() const {
    std::string sql = "create table " + quoted() + " (";
    std::string keys;
    for (const ColumnSpec& spec : specs_) {
      sql += QuoteIdentifier(spec.name) + " " + spec.sql_type +
             (spec.nullable ? " null, " : " not null, ");
      if (spec.primary) keys += (keys.empty() ? "" : ", ") + QuoteIdentifier(spec.name);
    }
    return sql + "primary key (" + keys + "))";
  }

 private:
  std::string owner_, name_;
  std::vector<ColumnSpec> specs_;
  std::vector<Column> columns_;
  Article article_;
};

class LocalTableTest : public SyncDbTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db.Initialize(database.parameters().c_str())) << errors.text();
    ASSERT_TRUE(db.Connect()) << errors.text();
  }
  void TearDown() override { ASSERT_TRUE(db.Disconnect()); }

  void Create(const TableSpec& table) { Run(table.CreateSql()); }
};

}  // namespace admintool::sync::test
