/*
 * Sets up the SQL side of a database, new or existing, and keeps the number that tells sessions
 * when the catalog has changed. Create stores the text settings in a table of their own and
 * installs the catalog through a short-lived session. Open reads that table back and builds the
 * same text rules from it. Writing and reading go by column position, so both must follow the
 * order in kCreateSettings.
 */
#include "dbserver/engine/engine.h"

#include <sqlite3.h>

#include <array>

#include "dbserver/catalog/system_tables.h"
#include "dbserver/engine/session.h"
#include "dbserver/txn/transaction.h"
#include "dbserver/values/text_rules.h"

namespace dbserver {
namespace {

// The catalog cannot be read before the collations are known, so these have a table of their own.
constexpr const char* kCreateSettings =
    "CREATE TABLE settings(collation, nchar_collation, encoding, case_rule, accent_rule, "
    "blank_padding, older_generation)";

Status WriteSettings(Handle& handle, const CatalogOptions& options) {
  TRY(handle.Execute(kCreateSettings));
  const SqliteStatement insert = TRY(handle.Prepare("INSERT INTO settings VALUES(?,?,?,?,?,?,?)"));
  int parameter = 0;
  for (const std::string* text :
       {&options.collation, &options.nchar_collation, &options.encoding}) {
    // SQLITE_STATIC lets SQLite use the string without copying it, so `options` must stay
    // unchanged until the statement has run. Parameters count from 1, hence the increment first.
    sqlite3_bind_text(insert.get(), ++parameter, text->c_str(), -1, SQLITE_STATIC);
  }
  // The two rules are stored as character codes, so 'R' becomes 82, and 0 still means that none
  // was chosen.
  for (const int number : std::array<int, 4>{options.case_rule, options.accent_rule,
                                             options.blank_padding, options.older_generation}) {
    sqlite3_bind_int(insert.get(), ++parameter, number);
  }
  return handle.Run(insert.get());
}

// Fills only the seven stored settings. The DBA's name and password and the store files keep their
// defaults in the result.
Result<CatalogOptions> ReadSettings(Handle& handle) {
  const SqliteStatement select = TRY(handle.Prepare("SELECT * FROM settings"));
  if (sqlite3_step(select.get()) != SQLITE_ROW) return Status(handle.LastError());
  CatalogOptions options;
  int column = 0;
  for (std::string* text : {&options.collation, &options.nchar_collation, &options.encoding}) {
    const unsigned char* stored = sqlite3_column_text(select.get(), column++);
    if (stored != nullptr) *text = reinterpret_cast<const char*>(stored);
  }
  options.case_rule = static_cast<char>(sqlite3_column_int(select.get(), column++));
  options.accent_rule = static_cast<char>(sqlite3_column_int(select.get(), column++));
  options.blank_padding = sqlite3_column_int(select.get(), column++) != 0;
  options.older_generation = sqlite3_column_int(select.get(), column) != 0;
  return options;
}

}  // namespace

Engine::Engine(const Registry& registry, std::unique_ptr<TextRules> text, bool older_generation)
    : registry_(registry), text_(std::move(text)), older_generation_(older_generation) {}

Engine::~Engine() = default;

Result<std::unique_ptr<Engine>> Engine::Create(const Registry& registry, Transaction& transaction,
                                               const CatalogOptions& options) {
  // Made before anything is written, so that settings the text rules refuse fail with the database
  // untouched.
  std::unique_ptr<TextRules> text = TRY(TextRules::Make(options));
  std::unique_ptr<Engine> engine(new Engine(registry, std::move(text), options.older_generation));
  // Declared after the engine, so that it is destroyed first on each way out.
  Session session(*engine, transaction);
  TRY(WriteSettings(*TRY(transaction.SchemaWriter()), options));
  TRY(InstallCatalog(session, options));
  TRY(session.Commit());
  return engine;
}

Result<std::unique_ptr<Engine>> Engine::Open(const Registry& registry, Transaction& transaction) {
  const CatalogOptions options = TRY(ReadSettings(*TRY(transaction.Reader())));
  std::unique_ptr<TextRules> text = TRY(TextRules::Make(options));
  return std::unique_ptr<Engine>(new Engine(registry, std::move(text), options.older_generation));
}

uint64_t Engine::catalog_version() const {
  const std::lock_guard lock(catalog_mutex_);
  return catalog_version_;
}

Status Engine::ChangeCatalog(admintool::FunctionRef<Status()> commit) {
  const std::lock_guard lock(catalog_mutex_);
  // The number rises before the commit and stays raised if that fails, which costs sessions no
  // more than reading the catalog again. As the lock is held throughout, `commit` must not call
  // catalog_version() or ChangeCatalog() on this engine: the mutex is not recursive.
  ++catalog_version_;
  return commit();
}

}  // namespace dbserver
