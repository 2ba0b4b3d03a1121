/*
 * Gives the client tests a database of their own, a client connected to it, and descriptors to
 * pass values in and out. A test fills a Descriptor by variable index and hands its get() to a
 * call, either directly or through the fixture's helpers. Prepare and Open check for errors
 * themselves, while Execute and Fetch return the code for the test to judge. All of them work on
 * the same ca.
 */
#pragma once

#include <gtest/gtest.h>
#include <sqlca.h>

#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "support/database.h"

namespace admintool::test {

// A descriptor with data areas from fill_sqlda_ex.
class Descriptor {
 public:
  struct Entry {
    unsigned short type;
    int length = 0;
  };

  explicit Descriptor(std::initializer_list<Entry> row, int rows = 1)
      : descriptor_(alloc_sqlda(row.size() * rows), free_filled_sqlda) {
    // The row's entries repeat for each further row: with two entries, variable 4 is the first one
    // of row 2.
    for (int i = 0; i < descriptor_->sqld; ++i) {
      (*this)[i].sqltype = row.begin()[i % row.size()].type;
      (*this)[i].sqllen = row.begin()[i % row.size()].length;
    }
    // Has to follow the loop, since the areas are allocated by the types and lengths set there.
    fill_sqlda_ex(get(), FILL_KEEP_LONG_TYPES);
  }

  SQLDA* get() const { return descriptor_.get(); }
  SQLDA_VARIABLE& operator[](int index) const {
    return std::span(descriptor_->sqlvar, descriptor_->sqln)[index];
  }
  template <typename T>
  T& As(int index) const {
    return *static_cast<T*>((*this)[index].sqldata);
  }
  char* Bytes(int index) const { return &As<char>(index); }
  a_sql_len& indicator(int index) const { return *(*this)[index].sqlind; }

  std::string LongValue(int index) const {
    return {Bytes(index) + SQL_LONG_HEADER_SIZE, As<a_sql_uint32[2]>(index)[1]};
  }
  void SetLongValue(int index, std::string_view value) const {
    // Stores the length and no terminator. The value must fit the length given in the entry, as
    // nothing here checks it.
    As<a_sql_uint32[2]>(index)[1] = value.copy(Bytes(index) + SQL_LONG_HEADER_SIZE, value.size());
  }

 private:
  std::unique_ptr<SQLDA, void (*)(SQLDA*)> descriptor_;
};

class ClientTest : public testing::Test {
 protected:
  explicit ClientTest(const std::string& clauses = "collation 'UTF8BIN'") : database(clauses) {}

  an_sql_code Execute(const std::string& sql, const SQLDA* input, SQLDA* output = nullptr) {
    dbpp_prepare_exec_drop(ca, sql.c_str(), input, output);
    return ca->sqlcode;
  }
  a_sql_statement_number Prepare(const std::string& sql) {
    a_sql_statement_number statement = 0;
    dbpp_prepare_describe_16(ca, nullptr, nullptr, &statement, sql.c_str(), nullptr, nullptr, 0, 0,
                             0);
    client.Check();
    return statement;
  }
  void Open(const char* cursor, const std::string& sql) {
    const a_sql_statement_number statement = Prepare(sql);
    dbpp_open(ca, cursor, nullptr, nullptr, &statement, nullptr, 0, 0, 0);
    client.Check();
  }
  an_sql_code Fetch(const char* cursor, const Descriptor& row, long offset = 1,
                    int orientation = SQL_FETCH_RELATIVE) {
    dbpp_fetch(ca, cursor, orientation, offset, row.get(), 0, 0);
    return ca->sqlcode;
  }

  // The order of these three members matters: the client needs the database's parameters, and ca
  // belongs to the client. Destruction runs backwards, so the client goes before its database.
  TestDatabase database;
  SqlClient client{database.parameters()};
  SQLCA* ca = client.ca();
};

}  // namespace admintool::test
