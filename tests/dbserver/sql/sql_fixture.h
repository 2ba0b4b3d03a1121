// A database and its connections without a server, for tests of the SQL engine.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "dbserver/engine/client_session.h"
#include "dbserver/engine/engine.h"
#include "dbserver/engine/registry.h"
#include "dbserver/store/store.h"
#include "dbserver/txn/transaction.h"
#include "support/temp_dir.h"

namespace dbserver::test {

// Throwing makes this usable in constructors and nested expressions, where GoogleTest's fatal
// assertions can't be used. GoogleTest reports an exception that leaves a test as a failure.
template <typename T>
T Must(Result<T> result) {
  if (!result.ok()) throw std::runtime_error(result.status().error().message);
  return result.Take();
}

// A statement, and what SqlClient::Run gives for it.
struct Case {
  std::string sql;
  std::string expected;
};

// A client pairs one transaction with one session. `session` stays null until `LogIn` succeeds,
// and the methods that run SQL or show values need it. The engine is only referenced, so the
// database has to outlive its clients.
class SqlClient {
 public:
  SqlClient(SharedData& data, Engine& engine, uint32_t number, uint32_t thread)
      : engine_(engine), transaction_(data, number), thread_{1, thread} {}

  // Runs `work` as one request of the client.
  template <typename Work>
  auto Request(Work work) {
    // The work has to return a value, since `result` can't hold void. Anything that touches the
    // session's transaction belongs between these two calls.
    transaction_.BeginRequest(thread_);
    auto result = work();
    transaction_.EndRequest();
    return result;
  }

  Code LogIn(const std::string& user, const std::string& password) {
    // The callback keeps `this`, so the client must not move while its session is open.
    const auto on_message = [this](std::string_view text) { messages.emplace_back(text); };
    return Request([&]() -> Status {
             session =
                 TRY(ClientSession::Open(engine_, transaction_, {user, password, on_message}));
             return {};
           })
        .code();
  }

  Result<std::unique_ptr<Cursor>> Open(const std::string& sql, const Row& inputs = {},
                                       const std::string& name = "other") {
    return Request([&]() -> Result<std::unique_ptr<Cursor>> {
      return session->OpenCursor(TRY(session->Prepare(sql)), inputs, {name});
    });
  }

  Result<Outcome> Execute(const std::string& sql, const Row& inputs = {}) {
    return Request(
        [&]() -> Result<Outcome> { return session->Execute(TRY(session->Prepare(sql)), inputs); });
  }

  // "a|b" for a row, "a|b;c|d" for rows, " / " between result sets, or the error's code.
  std::string Run(const std::string& sql, const Row& inputs = {}) {
    // The line break ends a trailing `--` comment, which would otherwise swallow the `return`.
    // With the added statement, a script that yields no rows of its own can still be opened as a
    // cursor and gives an empty text.
    Result<std::unique_ptr<Cursor>> cursor = Open(sql + "\n; return", inputs);
    if (!cursor.ok()) {
      last_error = cursor.status().error().message;
      return std::to_string(static_cast<int>(cursor.status().code()));
    }
    // Without this, a later mismatch would be printed with the message of an earlier error.
    last_error.clear();
    std::string text = Rows(**cursor);
    while ((*cursor)->Resume()) text += " / " + Rows(**cursor);
    return text;
  }

  std::string Rows(Cursor& cursor) {
    std::string text;
    for (int64_t i = 0; i < cursor.row_count(); ++i) {
      text += (i > 0 ? ";" : "") + Show(*Must(cursor.Read(i)));
    }
    return text;
  }

  std::string Show(const Row& row) {
    std::string text;
    for (const Value& value : row) {
      // Comparing addresses finds the first column, so no bar is written before it.
      if (&value != row.data()) text += '|';
      text +=
          value.is_null() ? "NULL" : Must(session->Convert(value, Domain::kLongVarchar)).bytes();
    }
    return text;
  }

  // `EXPECT_EQ` lets the remaining cases run after a mismatch. They share the session, so one
  // broken case can make those that build on it fail too.
  void Check(std::initializer_list<Case> cases) {
    for (const auto& [sql, expected] : cases) {
      EXPECT_EQ(Run(sql), expected) << sql << '\n' << last_error;
    }
  }

  Transaction& transaction() { return transaction_; }

 private:
  Engine& engine_;
  Transaction transaction_;
  ClientThread thread_;

 public:
  // Declared after `transaction_`, so that the session is destroyed before the transaction it was
  // opened on.
  std::unique_ptr<ClientSession> session;
  std::vector<std::string> messages;
  std::string last_error;
};

class SqlDatabase {
 public:
  explicit SqlDatabase(CatalogOptions options = {}, const Registry& registry = CoreRegistry())
      : registry_(registry),
        store_(Must(Store::Create({.path = directory_.path() + "/test.db"}))),
        data_(Must(SharedData::Open(*store_))) {
    // This has to agree with the default password of `Connect`.
    options.dba_password = "sql";
    Start([&](Transaction& transaction) { return Engine::Create(registry, transaction, options); });
  }

  // Forgets all that is not in the database. No client may be connected.
  void Restart() {
    // The old shared data goes first, since a plain assignment would open the new one while the
    // old still held the store.
    data_.reset();
    data_ = Must(SharedData::Open(*store_));
    Start([&](Transaction& transaction) { return Engine::Open(registry_, transaction); });
  }

  // Connections of one `thread` cannot wait for each other; by default each has its own.
  std::unique_ptr<SqlClient> Dial(uint32_t thread = 0) {
    // Counting before use starts clients at 1 and leaves 0 to the transaction in `Start`. Threads
    // chosen by default start at 101, so a test can pass small numbers without meeting them.
    ++connections_;
    return std::make_unique<SqlClient>(*data_, *engine_, connections_,
                                       thread != 0 ? thread : kFirstOwnThread + connections_);
  }

  std::unique_ptr<SqlClient> Connect(const std::string& user = "DBA",
                                     const std::string& password = "sql", uint32_t thread = 0) {
    std::unique_ptr<SqlClient> client = Dial(thread);
    if (client->LogIn(user, password) != Code::kOk) throw std::runtime_error("login failed");
    return client;
  }

 private:
  static constexpr uint32_t kFirstOwnThread = 100;

  // A static object outlives the databases that refer to it. A registry passed in by a test has to
  // do the same, because only a reference is kept.
  static const Registry& CoreRegistry() {
    static const Registry registry;
    return registry;
  }

  template <typename Make>
  void Start(Make make) {
    Transaction transaction(*data_, 0);
    transaction.BeginRequest({});
    Result<std::unique_ptr<Engine>> engine = make(transaction);
    // The request is ended before `Must` looks at the result, so it is closed even when `make` has
    // failed.
    transaction.EndRequest();
    engine_ = Must(std::move(engine));
  }

  // Members are built in this order, and the store's file lies in the directory, so `directory_`
  // has to come first. It is then also removed last, after the store has been destroyed.
  admintool::test::TempDir directory_;
  const Registry& registry_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<SharedData> data_;
  uint32_t connections_ = 0;
};

class SqlTest : public testing::Test {
 protected:
  void Check(std::initializer_list<Case> cases) { dba->Check(cases); }

  SqlDatabase database;
  // Declared after `database`, which it needs for connecting, and so destroyed before it.
  std::unique_ptr<SqlClient> dba = database.Connect();
};

}  // namespace dbserver::test
