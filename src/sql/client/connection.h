// The library's way to a database server:
//
//   sql::Connection db;
//   if (!db.Init() || !db.Connect(parameters)) return Report(db.status());
//   if (!db.Execute("delete from t where id = ?", id)) ...
//   if (db.Select(sql::Into{name, size}, "select name, size from t where id = :id", id).has_row())
//   ... for (sql::Cursor rows = db.Query("select name from t"); rows.Next(name);) ...
//
// Values go to the markers ("?" or ":name") in order; a repeated name is one marker. Nothing here
// reports an error or leaves an exit frame: that is the policy of each user.
#pragma once

#include <sqlca.h>

#include <optional>
#include <string>

#include "base/text/zstring.h"
#include "sql/client/statement.h"
#include "sql/client/status.h"
#include "sql/client/values.h"

namespace admintool::sql {

// A communication area and its current connection. It belongs to one thread at a time.
class Connection {
 public:
  // With an area of its own, whose connections end with it.
  Connection() = default;
  // On someone else's area, which it never finishes by itself.
  explicit Connection(SQLCA& borrowed) : ca_(&borrowed) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Starts the area, which will announce the library's client id. Once started, it does nothing.
  [[nodiscard]] bool Init();
  // Ends what Init has started, and the connections that are left.
  void Fini();

  SQLCA& ca() const { return *ca_; }
  // Of the latest call on the area.
  an_sql_code code() const { return ca_->sqlcode; }
  Status status() const { return Status(*ca_); }

  // An area can hold several connections. The new one becomes current.
  Status Connect(ZString parameters);
  // The one whose ConnectionName is in `parameters`, or else the current one.
  Status Disconnect(ZString parameters = "");
  Status MakeCurrent(ZString connection_name);

  // For the server's messages; null for none.
  void OnMessage(SQL_MESSAGE_CALLBACK callback);
  // Interrupts the request that is under way. This alone may be called from another thread.
  bool Cancel();

  std::string Charset();
  Status SetCharset(ZString label);
  Status SetNCharCharset(ZString label);

  Status Commit();
  Status Rollback();

  // A null `user` is the connection's own.
  Status SetTemporaryOption(ZString name, Input value, const char* user = nullptr);
  Status SetOption(const char* user, ZString name, Input value);
  // not_found() if there is no such option.
  Status GetOption(const char* user, ZString name, Output value);

  template <typename... Values>
  Status Execute(ZString sql, const Values&... values) {
    return ExecuteWith(sql, Bind({Input(values)...}));
  }
  Status ExecuteWith(ZString sql, const Descriptor& input, Descriptor* output = nullptr);

  // A query of at most one row, or a CALL with output parameters. Without a row the outputs keep
  // their values. If a string turns out to exceed 32 KB, the statement is run a second time.
  template <typename... Values>
  Status Select(Into outputs, ZString sql, const Values&... values) {
    return SelectWith(outputs, sql, Bind({Input(values)...}));
  }
  Status SelectWith(Outputs outputs, ZString sql, const Descriptor& input);

  template <typename... Values>
  Cursor Query(ZString sql, const Values&... values) {
    return Open({}, sql, values...);
  }
  template <typename... Values>
  Cursor Open(const CursorOptions& options, ZString sql, const Values&... values) {
    return Cursor(Prepare(sql, options.for_update), options, Bind({Input(values)...}));
  }

  Statement Prepare(ZString sql, bool for_update = false) { return {*ca_, sql, for_update}; }

  // `operation` is a BACKUP_OP_ code. Its answers are in ca().sqlerrd and ca().sqlerrmc.
  Status Backup(int operation, int32_t file = 0, uint32_t page = 0, Descriptor* output = nullptr);
  // A renamed log or mirror, on the server's side.
  Status DeleteFile(ZString path);

 private:
  Status SetOption(bool temporary, const char* user, ZString name, Input value);
  Status ReadRow(Outputs outputs, FunctionRef<void(SQLDA* output)> call);

  SQLCA own_{};
  SQLCA* ca_ = &own_;
  bool started_ = false;
};

}  // namespace admintool::sql
