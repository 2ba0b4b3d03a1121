// SQL text against a small database: no statement may crash the engine, and none may be translated
// into something that SQLite does not understand.

#include <cstdlib>

#include "base/bytes.h"
#include "dbserver/engine/client_session.h"
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/store/store.h"
#include "dbserver/txn/transaction.h"

using namespace dbserver;

namespace {

// Runs the input as SQL against an in-memory database that is kept from one run to the next.
// Database creates the tables and rows once and commits them. Each run then opens a request, lets
// Run prepare the text, open a cursor and read the rows, and rolls back. The status decides
// whether the run counts as a failure, and a changed catalog version makes the next run build a
// new database.
constexpr char kSetup[] = R"(
  create table p(k int primary key default autoincrement, s varchar(9) unique, n numeric(9,2));
  create table c(k unsigned bigint, p int references p on delete cascade, t timestamp, f float,
                 z timestamp with time zone, b long binary, u nvarchar(5), check (f <> 3));
  create view v as select p.k, s, count(*) as m from p key join c group by p.k, s;
  create trigger g before update on p referencing new as x for each row set x.n = x.n + 1;
  create procedure r(in a int default 1) begin select k, s from p where k >= a end;
  create table #t(x int unique, y char(3)); create variable w long varchar;
  insert into p(s, n) values ('a', 1.5), ('B', null); insert into #t values (1, 'x');
  insert into c values (5, 1, '2020-01-02 03:04', 0.5, '2020-01-02 03:04+05:30', 0x01, 'é'))";

constexpr size_t kMaxNesting = 150;  // as deep as the parser goes

template <typename T>
T Must(Result<T> result) {
  // Aborting here makes a failed setup show at once, before any input runs against a half-built
  // database.
  if (!result.ok()) std::abort();
  return result.Take();
}

struct Database {
  Database() {
    transaction.BeginRequest({});
    engine = Must(Engine::Create(registry, transaction, {}));
    client = Must(ClientSession::Open(*engine, transaction, {"DBA"}));
    Must(client->Execute(Must(client->Prepare(kSetup)), {}));
    if (!client->Commit().ok()) std::abort();
    transaction.EndRequest();
    // Installed after the setup, so that the setup's statements do not count. The first call
    // returns false and the second and later ones true; the counter goes back to 0 before each
    // run.
    transaction.party().probe = [this] { return ++probes > 1; };  // ends endless loops
  }

  // The order matters: data is opened on the store and transaction refers to data, so each must be
  // built after the one it uses, and is destroyed before it.
  Registry registry;
  std::unique_ptr<Store> store = Must(Store::InMemory());
  std::unique_ptr<SharedData> data = Must(SharedData::Open(*store));
  Transaction transaction{*data, 1};
  std::unique_ptr<Engine> engine;
  std::unique_ptr<ClientSession> client;
  int probes = 0;
};

Status Run(ClientSession& client, std::string_view sql) {
  const Prepared statement = TRY(client.Prepare(sql));
  // Each parameter that Describe reports gets the text "1": three parameters make a row of three,
  // none an empty row.
  const Row inputs(TRY(client.Describe(statement)).inputs.size(), Value::Text("1"));
  const std::unique_ptr<Cursor> cursor = TRY(client.OpenCursor(statement, inputs, {}));
  for (int64_t i = 0; i < cursor->row_count(); ++i) {
    // Reading and converting can fail after the cursor has opened; TRY then ends the run with that
    // error.
    for (const Value& value : *TRY(cursor->Read(i)))
      TRY(client.Convert(value, Domain::kLongVarchar));
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<Database> database;
  if (!database) database = std::make_unique<Database>();
  // Taken before the statement runs. If it differs after the rollback, the tables may no longer be
  // those of the setup, so the database is dropped.
  const uint64_t version = database->engine->catalog_version();

  database->probes = 0;
  database->transaction.BeginRequest({});
  const Status status = Run(*database->client, admintool::AsText({data, size}));
  (void)database->client->Rollback();
  database->transaction.EndRequest();

  // Other errors are a normal answer to arbitrary text; this one is recognized by how its message
  // begins.
  if (!status.ok() && status.error().message.starts_with("The storage layer failed")) std::abort();
  // Nesting deeper than the parser allows takes more bytes than this. A shorter statement that is
  // too complex was translated into more than SQLite can take.
  if (status.code() == Code::kTooComplex && size <= kMaxNesting) std::abort();
  if (database->engine->catalog_version() != version) database.reset();
  return 0;
}
