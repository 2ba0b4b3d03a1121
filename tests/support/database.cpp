#include "support/database.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace admintool::test {

SqlClient::SqlClient() {
  db_init(&ca_);
  Check();
}

SqlClient::SqlClient(const std::string& parameters) : SqlClient() {
  Connect(parameters);
  Check();
}

SqlClient::~SqlClient() { db_fini(&ca_); }

void SqlClient::Check() {
  if (code() < 0) throw std::runtime_error(std::to_string(code()) + ": " + ca_.sqlerrmc);
}

an_sql_code SqlClient::Connect(const std::string& parameters) {
  db_string_connect(&ca_, parameters.c_str());
  return code();
}

an_sql_code SqlClient::Try(const std::string& sql) {
  dbpp_execute_imm(&ca_, sql.c_str(), 0);
  return code();
}

void SqlClient::Run(const std::string& sql) {
  Try(sql);
  Check();
}

std::string SqlClient::Value(const std::string& sql) {
  DECL_VARCHAR(4096) text{};
  a_sql_len indicator = 0;
  SQLDA output{.sqln = 1, .sqld = 1, .sqlvar = {{DT_VARCHAR, sizeof text - 1, &text, &indicator}}};
  dbpp_prepare_exec_drop(&ca_, sql.c_str(), nullptr, &output);
  Check();
  if (code() != SQLC_OK) throw std::runtime_error("No whole value came from: " + sql);
  return indicator < 0 ? "NULL" : std::string(text.array, text.len);
}

TestDatabase::TestDatabase(const std::string& clauses) {
  environment_.emplace_back("VQTMP16", servers_.path());
  // A server has no standard error on which a sanitizer could report.
  for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const char* options = std::getenv(name);
    environment_.emplace_back(name, std::string(options != nullptr ? options : "") +
                                        ":log_path=" + servers_ / "sanitizer");
  }
  SqlClient("DBN=utility_db;UID=DBA;PWD=utility;START=ruvez16 -su utility")
      .Run("create database '" + path() + "' dba password 'secret' " + clauses);
}

TestDatabase::~TestDatabase() {
  for (const auto& entry : std::filesystem::directory_iterator(servers_.path())) {
    if (entry.path().stem() == "sanitizer") ADD_FAILURE() << ReadFile(entry.path());
  }
}

}  // namespace admintool::test
