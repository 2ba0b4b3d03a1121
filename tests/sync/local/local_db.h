// A SyncDB on a database of its own, with the client's messages recorded as "(number) text".
#pragma once

#include <gmock/gmock.h>

#include <optional>
#include <string>

#include "support/database.h"
#include "sync/support/sync_fixture.h"

namespace admintool::sync::test {

using admintool::test::MessageRecorder;
using admintool::test::SqlClient;
using admintool::test::TestDatabase;

class LocalDb : public SyncDbTest {
 protected:
  void SetUp() override {
    admin.emplace(database.parameters());
    ASSERT_TRUE(db.Initialize(database.parameters().c_str())) << errors.text();
  }

  an_sql_code CodeOf(const std::string& sql) { return db.GetConnection().Execute(sql).code(); }
  std::string ConnectionName() { return Value("SELECT connection_property( 'Name' )"); }

  std::optional<SqlClient> admin;  // the database's owner, on a connection of its own
};

}  // namespace admintool::sync::test
