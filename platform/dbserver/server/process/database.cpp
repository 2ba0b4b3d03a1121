/*
 * Builds a running database from the bottom up: the store, the shared data over it, and the engine
 * over both. Start does this for the three public ways in, which differ in where the store comes
 * from and whether a catalog is to be written into it. What follows Start depends on the engine
 * being there: recording the labels, comparing generations and forbidding changes.
 */
#include "dbserver/server/process/database.h"

#include "dbserver/values/text_rules.h"
#include "dbwire/protocol.h"
#include "locale/charset/info/charset_info.h"

namespace dbserver {
namespace {

// The number under which the server works on a database for itself.
constexpr uint32_t kNoConnection = 0;

TextLabels LabelsOf(const TextRules& text) {
  const auto label = [&](Family family) {
    // Cuts a specification at its first parenthesis: "NAME(x=y)" gives "NAME". Without one, find
    // returns npos and the whole text is kept.
    const std::string& specification = text.specification(family);
    return specification.substr(0, specification.find('('));
  };
  return {label(Family::kText), text.charset()->orv_label(), label(Family::kNationalText), "UTF-8"};
}

}  // namespace

Result<std::unique_ptr<Database>> Database::Start(const Registry& registry, std::string name,
                                                  std::unique_ptr<Store> store,
                                                  const CatalogOptions* catalog) {
  auto database = std::make_unique<Database>();
  database->name_ = std::move(name);
  database->store_ = std::move(store);
  // If this or a later step fails, TRY returns and the half-built object is destroyed, the upper
  // layers before the store they rest on.
  database->data_ = TRY(SharedData::Open(*database->store_));

  Transaction transaction(*database->data_, kNoConnection);
  transaction.BeginRequest({});
  database->engine_ = TRY(catalog != nullptr ? Engine::Create(registry, transaction, *catalog)
                                             : Engine::Open(registry, transaction));
  transaction.EndRequest();
  return database;
}

Status Database::Create(const Registry& registry, const StoreOptions& files,
                        const CatalogOptions& catalog) {
  // The name stays empty because the object lives only until this function returns, and no client
  // can look it up.
  const auto database = TRY(Start(registry, "", TRY(Store::Create(files)), &catalog));
  return database->store().Keep(LabelsOf(database->engine().text()));
}

Result<std::unique_ptr<Database>> Database::Open(const Registry& registry,
                                                 const DatabaseSwitches& switches,
                                                 bool older_generation) {
  auto store = Store::Open(switches.file, switches.key, switches.read_only);
  // Errors other than kIoError go back with their own code and message. An I/O error, or any
  // failure in Start, is reported below as kCannotStartDatabase with the file's name.
  if (!store.ok() && store.status().code() != Code::kIoError) return store.status();
  auto database =
      store.ok() ? Start(registry, switches.name, store.Take(), nullptr) : store.status();
  if (!database.ok()) {
    return Fail(Code::kCannotStartDatabase, "Cannot start the database '", switches.file, "'. ",
                database.status().error().message);
  }
  // Both directions are refused. A server of the newer generation that meets an older file answers
  // kOlderDatabase; one of the older generation that meets a newer file answers
  // kCannotStartDatabase.
  if ((*database)->engine().older_generation() != older_generation) {
    return Fail(older_generation ? Code::kCannotStartDatabase : Code::kOlderDatabase,
                "The database '", switches.file, "' was made by ",
                older_generation ? "a newer" : "an older", " server than this one.");
  }
  if (switches.read_only) (*database)->data().ForbidChanges();
  return database;
}

Result<std::unique_ptr<Database>> Database::OpenUtility(const Registry& registry,
                                                        const std::string& password,
                                                        bool older_generation) {
  const CatalogOptions catalog{
      .collation = "UTF8BIN", .dba_password = password, .older_generation = older_generation};
  auto database =
      TRY(Start(registry, std::string(dbwire::kUtilityDatabase), TRY(Store::InMemory()), &catalog));
  // Has to come after Start, which still writes the catalog into the empty store.
  database->data().ForbidChanges();
  return database;
}

}  // namespace dbserver
