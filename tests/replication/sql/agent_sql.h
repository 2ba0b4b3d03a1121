// A database and the agent's SQL layer on it, for the tests of that layer.
#pragma once

#include <gmock/gmock.h>

#include <memory>
#include <optional>
#include <string>

#include "replication/sql/connection.h"
#include "support/database.h"
#include "support/message_recorder.h"
#include "support/started_library.h"

namespace admintool::test {

class AgentSql : public LibraryTest {
 protected:
  void SetUp() override {
    info = SQL_Init(errors.callback(), messages.callback(), messages.callback(), nullptr,
                    database.parameters());
    ASSERT_TRUE(info);
    conn = SQL_Connect(*info, CONN_APPLY, "apply_1", nullptr);
    ASSERT_TRUE(conn) << errors.text();
  }

  // On the layer's connection; a failure fails the test.
  void Run(const std::string& sql) {
    const sql::Status status = conn->db.Execute(sql);
    ASSERT_TRUE(status) << sql << ": " << status.message();
  }
  std::string Value(const std::string& sql) {
    std::optional<std::string> value;
    const sql::Status status = conn->db.Select({value}, sql);
    EXPECT_TRUE(status) << sql << ": " << status.message();
    return value.value_or("NULL");
  }

  TestDatabase database;
  MessageRecorder errors;
  MessageRecorder messages;
  std::unique_ptr<a_sql_info> info;
  SqlConnectPtr conn;
};

}  // namespace admintool::test
