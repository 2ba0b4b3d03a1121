#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/types.h"
#include "sql/client/connection.h"

namespace admintool {

// The connection of an operation that sends a server single statements.
class an_engine {
 public:
  // `msgrtn` receives the server's messages, for as long as no other engine connects.
  explicit an_engine(MSG_CALLBACK errorrtn, MSG_CALLBACK msgrtn = nullptr)
      : errorrtn_(errorrtn), msgrtn_(msgrtn) {}
  ~an_engine();

  // These two report a failure. The second is false, too, when there is a connection already.
  bool Init();
  bool Connect(ZString connect_string);
  bool Disconnect();

  // A warning counts as success.
  bool SendStmt(ZString stmt, bool display_error);
  // The first value of a query; 0 if it has no row.
  bool FetchUint32(ZString sql, uint32_t& res, bool display_error);

  // Reports the latest error or warning. An interruption is not reported, and "not implemented"
  // only once in a row.
  void GetError();

  an_sql_code GetSQLCode() const { return connection_.code(); }
  SQLCA* GetSQLCA() { return &connection_.ca(); }
  sql::Connection& connection() { return connection_; }

  // For the utility database of a server that is named after `name`, and is started if need be:
  // with `startline`, or if that is null with room for pages of `pgsize`.
  static std::string GenerateConnectString(std::string_view name, const char* startline,
                                           uint16_t pgsize);

 private:
  MSG_CALLBACK errorrtn_;
  MSG_CALLBACK msgrtn_;
  sql::Connection connection_;
  bool connected_ = false;
  bool not_implemented_displayed_ = false;
};

}  // namespace admintool
