/*
 * Runs several connections against one SQLite file and checks who sees, keeps and loses which
 * rows. Connections of the same client thread share the open write transaction: one holds it and
 * the others borrow it, yet each commits and rolls back only its own changes. A connection of
 * another thread sees committed rows only and has to wait for the writer. Each test starts from
 * the committed keys "ab" and reads the table back as a string of its keys. Two tests drive random
 * steps from a fixed seed and compare rows, savepoints and log records with a simple model.
 */
#include "dbserver/txn/transaction.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <future>
#include <random>
#include <set>
#include <utility>

#include "dbserver/store/store.h"
#include "support/temp_dir.h"

namespace dbserver {
namespace {

// Numbers for LockTable alone; the test that uses them touches no rows.
constexpr uint32_t kTable = 1;
constexpr uint32_t kOtherTable = 2;

// A connection of one client thread. Each call is one request.
class Client {
 public:
  // The counter gives each connection a number of its own, while clients built with the same
  // `thread` count as one client thread and can borrow from each other.
  Client(SharedData& data, uint32_t thread) : transaction(data, ++count_), thread_{1, thread} {}

  // Brackets the work with the begin and end of a request and passes on only the code of its
  // status. A lambda that uses TRY has to name Status as its return type.
  template <typename Work>
  Code Request(Work work) {
    transaction.BeginRequest(thread_);
    const Status status = work();
    transaction.EndRequest();
    return status.code();
  }

  // Runs the SQL as one statement under its own savepoint, so a text of several statements takes
  // effect whole or not at all: if the second of two inserts is a duplicate, the first goes too.
  Code Write(const std::string& sql) {
    return Request([&] {
      const SavepointId savepoint = transaction.SetSavepoint(SavepointKind::kStatement);
      Status status = Change(sql);
      if (status.ok()) status = transaction.Release(savepoint);
      if (status.ok()) return status;
      // Going back leaves the savepoint standing, so it is released afterwards. The caller gets
      // the first failure, unless the clean-up itself fails.
      TRY(transaction.RollbackTo(savepoint));
      TRY(transaction.Release(savepoint));
      return status;
    });
  }

  // Reads the keys as this connection sees them, its own uncommitted changes included. The keys
  // are single letters, so "abc" means three rows.
  std::string Keys() {
    std::string keys;
    EXPECT_EQ(Code::kOk, Request([&]() -> Status {
                Handle* handle = TRY(transaction.Reader());
                const auto query = TRY(handle->Prepare("SELECT k FROM t ORDER BY k"));
                while (sqlite3_step(query.get()) == SQLITE_ROW) {
                  keys += reinterpret_cast<const char*>(sqlite3_column_text(query.get(), 0));
                }
                return {};
              }));
    return keys;
  }

  Code Insert(char key) { return Write(Concat("INSERT INTO t(k) VALUES('", key, "')")); }
  Code Commit() {
    return Request([&] { return transaction.Commit(); });
  }
  Code Lock(uint32_t table, LockMode mode) {
    return Request([&] { return transaction.LockTable(table, mode); });
  }

  // Starts a request on a thread of its own, and returns once that is waiting.
  std::future<Code> StartWaiting(std::function<Code()> request) {
    // A promise can only be moved; holding it by shared pointer lets the closure be copied.
    auto waiting = std::make_shared<std::promise<void>>();
    std::future<void> started = waiting->get_future();
    // The first call reports that the request waits. The pointer is emptied with it, because
    // setting a promise twice throws and the probe may be called again.
    transaction.party().probe = [waiting]() mutable {
      if (waiting) std::exchange(waiting, nullptr)->set_value();
      return false;
    };
    auto result = std::async(std::launch::async, std::move(request));
    // Blocks until the probe has been called, so this is only for requests that really have to
    // wait. One that is served at once would leave the test hanging here.
    started.wait();
    return result;
  }

  Transaction transaction;

 private:
  // Takes the writer anew for each change, which is where a connection waits, borrows or is
  // refused.
  Status Change(const std::string& sql) { return TRY(transaction.Writer())->Execute(sql); }

  static inline uint32_t count_ = 0;
  ClientThread thread_;
};

// Three connections on a fresh database: `holder` and `hook` share thread 1, `stranger` has thread
// 2. The members depend on those above them and are destroyed in reverse, so the connections go
// before the data, the store and the directory.
class TransactionTest : public testing::Test {
 protected:
  // Commits the table with 'a' as id 1 and 'b' as id 2. The unique `k` lets the tests provoke a
  // failure by inserting 'a' again.
  TransactionTest() {
    EXPECT_EQ(Code::kOk, holder.Request([&]() -> Status {
      TRY(TRY(holder.transaction.SchemaWriter())
              ->Execute("CREATE TABLE t(id INTEGER PRIMARY KEY, k TEXT UNIQUE, filler);"
                        "INSERT INTO t(k) VALUES('a'), ('b')"));
      return holder.transaction.Commit();
    }));
  }

  admintool::test::TempDir directory;
  std::unique_ptr<Store> store = Store::Create({.path = directory / "test.db"}).Take();
  std::unique_ptr<SharedData> data = SharedData::Open(*store).Take();
  Client holder{*data, 1};
  Client hook{*data, 1};  // the same client thread
  Client stranger{*data, 2};
};

// Each of the two ends its own changes: a commit by the borrower outlasts the holder's rollback,
// and the borrower's open row outlasts it as well.
TEST_F(TransactionTest, BorrowerCommitsForGoodWhateverTheHolderDoes) {
  // The swap of two unique keys can only be put back as a whole.
  ASSERT_EQ(Code::kOk, holder.Write("UPDATE t SET k = 'x' WHERE id = 1;"
                                    "UPDATE t SET k = 'a' WHERE id = 2;"
                                    "UPDATE t SET k = 'b' WHERE id = 1;"
                                    "INSERT INTO t(k) VALUES('c')"));
  // The borrower reads the holder's uncommitted rows, the other thread does not. After the swap id
  // 1 has 'b' and id 2 has 'a', so the keys alone still read "ab" with the new 'c' behind them.
  EXPECT_EQ("abc", hook.Keys());
  EXPECT_EQ("ab", stranger.Keys());

  ASSERT_EQ(Code::kOk, hook.Insert('h'));
  ASSERT_EQ(Code::kOk, hook.Commit());
  // Only 'h' has become permanent; the holder's 'c' is still open and visible to the holder alone
  // among these two.
  EXPECT_EQ("abh", stranger.Keys());
  EXPECT_EQ("abch", holder.Keys());

  ASSERT_EQ(Code::kOk, hook.Insert('i'));
  holder.transaction.Rollback();
  // The rollback took 'c' and the swap, but neither the committed 'h' nor the open 'i'.
  EXPECT_EQ("abhi", hook.Keys());
  ASSERT_EQ(Code::kOk, holder.Insert('d'));
  ASSERT_EQ(Code::kOk, holder.Commit());
  hook.transaction.Rollback();
  // 'd' was committed by the holder, while 'i' went with the borrower's own rollback.
  EXPECT_EQ("abdh", stranger.Keys());
}

// The two have changed different rows of one shared transaction, and the borrower must be kept off
// the holder's row both in reading and in writing.
TEST_F(TransactionTest, BorrowerCannotChangeTheHoldersRowsNorReadThemAboveLevelZero) {
  ASSERT_EQ(Code::kOk, holder.Write("UPDATE t SET k = 'c' WHERE k = 'a'"));
  hook.transaction.settings().isolation_level = 1;
  // At level 1 the borrower gets the committed 'a' in place of the holder's open 'c'.
  EXPECT_EQ("ab", hook.Keys());
  // The delete reaches the row that the holder changed, so it fails as a whole and 'b' is still
  // there for the next one.
  EXPECT_EQ(Code::kLocked, hook.Write("DELETE FROM t"));
  ASSERT_EQ(Code::kOk, hook.Write("DELETE FROM t WHERE k = 'b'"));
  ASSERT_EQ(Code::kOk, holder.Commit());
  // The holder's change is out, the borrower's delete of 'b' is not yet.
  EXPECT_EQ("bc", stranger.Keys());
  ASSERT_EQ(Code::kOk, hook.Commit());
  EXPECT_EQ("c", stranger.Keys());
}

// A borrower changes the schema, commits and writes again between the setting of the savepoint and
// the return to it; the holder must still get back exactly its own state.
TEST_F(TransactionTest, NamedSavepointSurvivesLendingAndASchemaChange) {
  ASSERT_EQ(Code::kOk, holder.Insert('c'));
  // The savepoint covers the log records as well as the rows: going back must cut the log to the
  // four bytes it had then.
  holder.transaction.log_records().tail() = "kept";
  const SavepointId savepoint = holder.transaction.SetSavepoint(SavepointKind::kNamed);
  ASSERT_EQ(Code::kOk, holder.Write("UPDATE t SET k = 'd' WHERE k = 'c'"));
  holder.transaction.log_records().tail() += " and cut";
  ASSERT_EQ(Code::kOk, hook.Request([&]() -> Status {
    TRY(TRY(hook.transaction.SchemaWriter())->Execute("CREATE TABLE u(x)"));
    return hook.transaction.Commit();
  }));
  ASSERT_EQ(Code::kOk, hook.Insert('h'));

  ASSERT_EQ(Code::kOk, holder.Request([&] { return holder.transaction.RollbackTo(savepoint); }));
  EXPECT_EQ("kept", *holder.transaction.log_records().Read(0, 4));
  EXPECT_EQ(4U, holder.transaction.log_records().size());
  // The 'e' goes in before the duplicate 'a' fails and must be taken back with it, so it is
  // missing from the final keys.
  EXPECT_NE(Code::kOk, holder.Write("INSERT INTO t(k) VALUES('e'); INSERT INTO t(k) VALUES('a')"));
  ASSERT_EQ(Code::kOk, hook.Commit());
  ASSERT_EQ(Code::kOk, holder.Commit());
  EXPECT_EQ("abch", stranger.Keys());
}

// Savepoints set before a request's first write mark one state, as a statement inside an array
// execute does, and share one SQLite savepoint; each still goes back and ends as it should.
TEST_F(TransactionTest, SavepointsSetTogetherEndOneByOne) {
  Transaction& transaction = holder.transaction;
  const auto change = [&](const std::string& sql) -> Status {
    return TRY(transaction.Writer())->Execute(sql);
  };
  // Reads inside the running request. Client::Keys would begin a request of its own.
  const auto keys = [&] {
    std::string seen;
    Handle* handle = transaction.Reader().Take();
    const auto query = handle->Prepare("SELECT k FROM t ORDER BY k").Take();
    while (sqlite3_step(query.get()) == SQLITE_ROW) {
      seen += reinterpret_cast<const char*>(sqlite3_column_text(query.get(), 0));
    }
    return seen;
  };
  const auto insert = [&](char key) {
    return change(Concat("INSERT INTO t(k) VALUES('", key, "')"));
  };

  // Both savepoints stand at "ab". Going back to the inner one takes 'c' and leaves it usable,
  // releasing it keeps 'd', and the outer one can still take 'd' away.
  ASSERT_EQ(Code::kOk, holder.Request([&]() -> Status {
    const SavepointId outer = transaction.SetSavepoint(SavepointKind::kStatement);
    const SavepointId inner = transaction.SetSavepoint(SavepointKind::kStatement);
    TRY(insert('c'));
    TRY(transaction.RollbackTo(inner));
    EXPECT_EQ("ab", keys());
    TRY(insert('d'));
    TRY(transaction.Release(inner));
    EXPECT_EQ("abd", keys());
    TRY(transaction.RollbackTo(outer));
    EXPECT_EQ("ab", keys());
    return transaction.Release(outer);
  }));
  // Here the inner savepoint is released with a later one inside it, and the outer one, set at the
  // same state, must still lead back to "ab".
  ASSERT_EQ(Code::kOk, holder.Request([&]() -> Status {
    const SavepointId outer = transaction.SetSavepoint(SavepointKind::kStatement);
    const SavepointId inner = transaction.SetSavepoint(SavepointKind::kStatement);
    TRY(insert('e'));
    const SavepointId deeper = transaction.SetSavepoint(SavepointKind::kStatement);
    TRY(insert('f'));
    TRY(transaction.Release(inner));  // ends `deeper` too, and leaves `outer` standing
    // This savepoint has already ended with `inner`; releasing it once more must succeed.
    TRY(transaction.Release(deeper));
    EXPECT_EQ("abef", keys());
    TRY(transaction.RollbackTo(outer));
    EXPECT_EQ("ab", keys());
    TRY(insert('g'));
    return transaction.Release(outer);
  }));
  // A named savepoint set inside a statement must still lead back to the state before 'h' after
  // the statement has ended, so 'h' and 'i' both go and 'j' alone is kept.
  ASSERT_EQ(Code::kOk, holder.Request([&]() -> Status {
    const SavepointId statement = transaction.SetSavepoint(SavepointKind::kStatement);
    const SavepointId named = transaction.SetSavepoint(SavepointKind::kNamed);
    TRY(insert('h'));
    TRY(transaction.Release(statement));  // the named savepoint outlives it
    TRY(insert('i'));
    TRY(transaction.RollbackTo(named));
    EXPECT_EQ("abg", keys());
    TRY(insert('j'));
    return transaction.Release(named);
  }));
  ASSERT_EQ(Code::kOk, holder.Commit());
  EXPECT_EQ("abgj", stranger.Keys());
}

// Three connections of one thread work on keys of their own, so each can be modelled alone.
TEST_F(TransactionTest, InterleavedTenantsMatchAModel) {
  using Keys = std::set<char>;
  // What one connection should see: its keys as committed and as they are now, and for each open
  // savepoint the keys at the time it was set.
  struct Model {
    Client* client;
    char first_key;
    Keys committed, current;
    std::vector<std::pair<SavepointId, Keys>> savepoints;
  };
  Client third(*data, 1);
  // Each tenant has six letters, c to h, i to n and o to t. They never collide on the unique key,
  // and joining the sets in this order gives sorted text.
  std::array<Model, 3> models{{{&holder, 'c'}, {&hook, 'i'}, {&third, 'o'}}};
  // The pointer to member picks which set is joined, so one helper gives both the tenants' view
  // and the stranger's.
  const auto all = [&](Keys Model::*keys) {
    std::string text = "ab";
    for (const Model& model : models) text.append((model.*keys).begin(), (model.*keys).end());
    return text;
  };

  // The fixed seed makes a failing step come back at the same number on each run.
  std::mt19937 random(1);
  for (int step = 0; step < 3000; ++step) {
    auto& [client, first_key, committed, current, savepoints] = models[random() % models.size()];
    Transaction& transaction = client->transaction;
    const char key = static_cast<char>(first_key + random() % 6);
    // Deletes the key if the model has it and inserts it otherwise. The letter's code is the row
    // id, 99 for 'c', so ids do not depend on what the other tenants insert.
    const std::string flip = current.contains(key)
                                 ? Concat("DELETE FROM t WHERE k = '", key, "';")
                                 : Concat("INSERT INTO t VALUES(", int{key}, ", '", key, "', 0);");
    switch (const unsigned action = random() % 16) {
      case 0:
      case 1:
        // Action 0 rolls back first, so the commit that follows finds nothing to keep and must
        // still succeed.
        if (action == 0) transaction.Rollback();
        ASSERT_EQ(Code::kOk, client->Commit());
        current = committed = action == 0 ? committed : current;
        savepoints.clear();
        break;
      case 2:
      case 3:
        savepoints.emplace_back(transaction.SetSavepoint(SavepointKind::kNamed), current);
        break;
      case 4:
      case 5:
      case 6: {
        if (savepoints.empty()) break;
        // Picks one of the open savepoints and drops those set after it, since both a release and
        // a return end the inner ones. With three open, a size of 2 picks the second.
        savepoints.resize(1 + random() % savepoints.size());
        const SavepointId id = savepoints.back().first;
        ASSERT_EQ(Code::kOk, client->Request([&] {
          return action == 4 ? transaction.Release(id) : transaction.RollbackTo(id);
        }));
        // A release ends the chosen savepoint and keeps the rows; a return restores its keys and
        // leaves it open.
        if (action == 4) {
          savepoints.pop_back();
        } else {
          current = savepoints.back().second;
        }
        break;
      }
      case 7:
        // The flip succeeds before the duplicate 'a' fails, so the whole write is undone and the
        // model stays as it is.
        ASSERT_NE(Code::kOk, client->Write(flip + "INSERT INTO t(k) VALUES('a')"));
        break;
      case 8:
        // Any of the three sees the open changes of all three, as they share a thread.
        ASSERT_EQ(all(&Model::current), client->Keys()) << step;
        break;
      default:
        ASSERT_EQ(Code::kOk, client->Write(flip)) << step;
        // `erase` returns 0 for a missing key, which is then added: the same flip as in the SQL.
        if (!current.erase(key)) current.insert(key);
    }
    // Checked after each step, so a change that leaks out before its commit is found at the step
    // that leaked it.
    ASSERT_EQ(all(&Model::committed), stranger.Keys()) << step;
  }
}

// Requests of three tenants of one thread nest statement and named savepoints in any order, write,
// fail and go back, as statements, procedures and triggers do; rows and log records match a model.
TEST_F(TransactionTest, NestedSavepointsOfTenantsMatchAModel) {
  // A savepoint with the state to return to: the keys and the log text at the time it was set.
  struct Mark {
    SavepointId id;
    bool named;
    std::set<char> keys;
    std::string log;
  };
  struct Model {
    Client* client;
    char first_key;
    std::set<char> committed, current;
    std::string log;
    std::vector<Mark> marks;
  };
  Client third(*data, 1);
  std::array<Model, 3> models{{{&holder, 'c'}, {&hook, 'i'}, {&third, 'o'}}};
  const auto all = [&](std::set<char> Model::*keys) {
    std::string text = "ab";
    for (const Model& model : models) text.append((model.*keys).begin(), (model.*keys).end());
    return text;
  };

  std::mt19937 random(2);
  for (int step = 0; step < 2000; ++step) {
    Model& model = models[random() % models.size()];
    Transaction& transaction = model.client->transaction;
    // Reads the whole log of this connection, from the first byte to its current size.
    const auto logged = [&] {
      return *transaction.log_records().Read(0, transaction.log_records().size());
    };
    const auto set = [&](bool named) {
      model.marks.push_back(
          {transaction.SetSavepoint(named ? SavepointKind::kNamed : SavepointKind::kStatement),
           named, model.current, model.log});
    };
    // A statement savepoint with a named one inside goes alone; any other takes the inner ones.
    const auto release = [&](size_t at) -> Status {
      TRY(transaction.Release(model.marks[at].id));
      // The search starts at the savepoint itself, which does no harm: the result matters only
      // where that one is not named.
      const bool named_inside =
          std::any_of(model.marks.begin() + static_cast<std::ptrdiff_t>(at), model.marks.end(),
                      [](const Mark& mark) { return mark.named; });
      // With marks S0, N1, S2, where N1 is named, releasing 0 leaves N1 and S2, releasing 1 leaves
      // S0, and releasing 2 leaves S0 and N1.
      if (!model.marks[at].named && named_inside) {
        model.marks.erase(model.marks.begin() + static_cast<std::ptrdiff_t>(at));
      } else {
        model.marks.resize(at);
      }
      return {};
    };
    // Going back keeps the chosen mark for further use and drops those behind it, then takes over
    // its keys and log.
    const auto rollback = [&](size_t at) -> Status {
      TRY(transaction.RollbackTo(model.marks[at].id));
      model.marks.resize(at + 1);
      model.current = model.marks[at].keys;
      model.log = model.marks[at].log;
      return {};
    };
    // Changes a row and the log together. When it is to fail, the duplicate comes after both and
    // the model is left alone, so the caller has to go back to a savepoint to make them agree
    // again.
    const auto flip = [&](bool fails) -> Status {
      const char key = static_cast<char>(model.first_key + random() % 6);
      const bool present = model.current.contains(key);
      Handle* writer = TRY(transaction.Writer());
      TRY(writer->Execute(present
                              ? Concat("DELETE FROM t WHERE k = '", key, "'")
                              : Concat("INSERT INTO t VALUES(", int{key}, ", '", key, "', 0)")));
      transaction.log_records().tail() += Concat(present ? "-" : "+", key);
      if (fails) return writer->Execute("INSERT INTO t(k) VALUES('a')");
      if (!model.current.erase(key)) model.current.insert(key);
      model.log += Concat(present ? "-" : "+", key);
      return {};
    };

    const unsigned action = random() % 10;
    if (action == 0 || action == 1) {
      if (action == 0) transaction.Rollback();
      ASSERT_EQ(Code::kOk, model.client->Commit());
      model.current = model.committed = action == 0 ? model.committed : model.current;
      // The log belongs to the transaction, so it starts empty again after either ending, and no
      // savepoint lives on.
      model.log.clear();
      model.marks.clear();
    } else {
      ASSERT_EQ(Code::kOk, model.client->Request([&]() -> Status {
        // One request makes one to eight moves, so savepoints nest within it and on top of named
        // ones left by earlier requests.
        for (unsigned count = 1 + random() % 8; count-- > 0;) {
          switch (random() % 9) {
            case 0:
            case 1:
              set(false);
              break;
            case 2:
              set(true);
              break;
            case 3:
              if (!model.marks.empty()) TRY(rollback(random() % model.marks.size()));
              break;
            case 4:
              if (!model.marks.empty()) TRY(release(random() % model.marks.size()));
              break;
            case 5: {  // a statement that fails takes back what it did, and only that
              set(false);
              // The mark just set is the last one. Its snapshot was taken before the failing flip.
              const size_t at = model.marks.size() - 1;
              if (flip(true).ok()) return Fail(Code::kInternal, "the duplicate was taken");
              TRY(rollback(at));
              TRY(release(at));
              break;
            }
            default:
              TRY(flip(false));
          }
          // Comparing after each move shows which one broke the log, not just that the request
          // did.
          if (logged() != model.log) {
            return Fail(Code::kInternal, "the log holds ", logged(), ", not ", model.log);
          }
        }
        // Statement savepoints end with their request, innermost first. A release only removes
        // marks from `at` on, so the lower positions stay valid; named ones remain for later
        // requests.
        for (size_t at = model.marks.size(); at-- > 0;) {
          if (!model.marks[at].named) TRY(release(at));
        }
        return Status();
      })) << step;
    }
    ASSERT_EQ(model.log, logged()) << step;
    ASSERT_EQ(all(&Model::current), model.client->Keys()) << step;
    ASSERT_EQ(all(&Model::committed), stranger.Keys()) << step;
  }
}

// UnsharedWriter is granted only while no other connection of the thread has open changes in the
// shared transaction.
TEST_F(TransactionTest, UnsharedWriterIsNotLent) {
  const auto take_unshared = [](Client& client) {
    return client.Request([&] { return client.transaction.UnsharedWriter().status(); });
  };
  ASSERT_EQ(Code::kOk, holder.Insert('c'));
  EXPECT_EQ(Code::kLocked, take_unshared(hook));
  ASSERT_EQ(Code::kOk, hook.Insert('h'));
  EXPECT_EQ(Code::kLocked, take_unshared(holder)) << "nor to the holder, once it has lent";
  ASSERT_EQ(Code::kOk, holder.Commit());
  // The holder has committed, so the borrower is alone with its open 'h' and may have the writer
  // to itself.
  EXPECT_EQ(Code::kOk, take_unshared(hook));
  ASSERT_EQ(Code::kOk, hook.Commit());
  EXPECT_EQ("abch", stranger.Keys());
}

// Also checks that a connection which does not block is refused at once instead of joining the
// queue.
TEST_F(TransactionTest, WritersOfOtherThreadsAreServedInOrder) {
  // Matches no row. Were the writer still held after it, the stranger's insert below would be
  // refused, as the stranger does not wait.
  ASSERT_EQ(Code::kOk, holder.Write("UPDATE t SET k = 'x' WHERE k = 'none'"));
  stranger.transaction.settings().blocking = false;
  ASSERT_EQ(Code::kOk, stranger.Insert('c')) << "a statement that changed nothing holds nothing";
  holder.transaction.settings().blocking = false;
  EXPECT_EQ(Code::kLocked, holder.Insert('d'));

  Client first(*data, 3);
  Client second(*data, 4);
  // Each call returns only when its request is waiting, which fixes the order of the queue: first
  // the insert, then the delete.
  auto first_done = first.StartWaiting([&] { return first.Insert('e'); });
  auto second_done =
      second.StartWaiting([&] { return second.Write("DELETE FROM t WHERE k = 'e'"); });
  ASSERT_EQ(Code::kOk, stranger.Commit());
  ASSERT_EQ(Code::kOk, first_done.get());
  // The second writer can go on only now. Its delete finds 'e' because the insert came first;
  // served the other way round it would have found nothing.
  ASSERT_EQ(Code::kOk, first.Commit());
  ASSERT_EQ(Code::kOk, second_done.get());
  EXPECT_EQ("abc", second.Keys());
}

// Covers two waits that could never end: one for a connection of the same thread, and one that
// closes a circle between two threads.
TEST_F(TransactionTest, WaitsThatCannotEndFail) {
  ASSERT_EQ(Code::kOk, holder.Lock(kTable, LockMode::kShare));
  EXPECT_EQ(Code::kOk, hook.Lock(kTable, LockMode::kRead));
  // The share lock belongs to the holder on the same thread, which could not commit while that
  // thread waits, so the request fails instead of waiting.
  EXPECT_EQ(Code::kLocked, hook.Lock(kTable, LockMode::kWrite));

  // The stranger waits for the holder, whose thread then waits for the stranger through the hook.
  ASSERT_EQ(Code::kOk, stranger.Lock(kOtherTable, LockMode::kExclusive));
  auto done = stranger.StartWaiting([&] { return stranger.Lock(kTable, LockMode::kWrite); });
  // Thread 2 already waits for thread 1; this request would make thread 1 wait for thread 2.
  EXPECT_EQ(Code::kDeadlock, hook.Lock(kOtherTable, LockMode::kRead));
  ASSERT_EQ(Code::kOk, holder.Commit());
  // The holder's commit gives up the share lock, and the stranger's request, not the one that
  // closed the circle, gets through.
  EXPECT_EQ(Code::kOk, done.get());
}

// The holder lets others wait for one millisecond only. The stranger's insert waits longer, so the
// holder loses its changes and the insert goes on.
TEST_F(TransactionTest, BackgroundConnectionGivesWay) {
  holder.transaction.settings().blocking_others_timeout = std::chrono::milliseconds(1);
  ASSERT_EQ(Code::kOk, holder.Insert('c'));
  ASSERT_EQ(Code::kOk, stranger.Insert('d'));
  EXPECT_EQ("abd", stranger.Keys());
  // The holder learns of its loss at its next request and has to roll back before it can go on.
  // The stranger's 'd' is not committed, so the holder then reads "ab".
  EXPECT_EQ(Code::kBlockedOthers, holder.Commit());
  holder.transaction.Rollback();
  EXPECT_EQ("ab", holder.Keys());
}

// OR ROLLBACK makes SQLite undo the whole transaction, which holds the rows of both tenants. The
// failing one is told so and loses 'h', while the holder's 'c' must still be there to commit.
TEST_F(TransactionTest, SqlitesOwnRollbackIsReportedAndSparesTheOtherTenant) {
  ASSERT_EQ(Code::kOk, holder.Insert('c'));
  ASSERT_EQ(Code::kOk, hook.Insert('h'));
  EXPECT_EQ(Code::kRolledBack, hook.Write("INSERT OR ROLLBACK INTO t(k) VALUES('a')"));
  // The loss is reported again at the commit, so a client that overlooked the first error does not
  // take its work for saved.
  EXPECT_EQ(Code::kRolledBack, hook.Commit());
  ASSERT_EQ(Code::kOk, holder.Commit());
  EXPECT_EQ("abc", stranger.Keys());
}

}  // namespace
}  // namespace dbserver
