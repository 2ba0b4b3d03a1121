// Real databases for tests that call the client library.
#pragma once

#include <sqlca.h>

#include <list>
#include <string>

#include "support/temp_dir.h"

namespace admintool::test {

// A communication area. The helpers throw when SQL fails, which fails the test.
class SqlClient {
 public:
  SqlClient();
  explicit SqlClient(const std::string& parameters);  // connects
  ~SqlClient();
  SqlClient(const SqlClient&) = delete;
  SqlClient& operator=(const SqlClient&) = delete;

  SQLCA* ca() { return &ca_; }
  an_sql_code code() const { return ca_.sqlcode; }

  // These two give the SQL code and never throw.
  an_sql_code Connect(const std::string& parameters);
  an_sql_code Try(const std::string& sql);

  void Run(const std::string& sql);
  // The one value of a query as text; "NULL" for that.
  std::string Value(const std::string& sql);
  // Throws if the last call failed.
  void Check();

 private:
  SQLCA ca_;
};

// A new database in a directory of its own. While it exists, servers are kept apart from those of
// other tests; at its end the test fails if a sanitizer has spoken in one.
class TestDatabase {
 public:
  // `clauses` go into CREATE DATABASE.
  explicit TestDatabase(const std::string& clauses = "");
  ~TestDatabase();

  const TempDir& directory() const { return directory_; }
  std::string path() const { return directory_ / "test.db"; }
  // A connection string for its DBA.
  std::string parameters() const { return "DBF=" + path() + ";UID=DBA;PWD=secret"; }

 private:
  TempDir servers_;
  TempDir directory_;
  std::list<ScopedEnv> environment_;
};

}  // namespace admintool::test
