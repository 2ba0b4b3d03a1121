#pragma once

#include <memory>
#include <string>

#include "dbserver/engine/engine.h"
#include "dbserver/server/process/switches.h"
#include "dbserver/store/store.h"
#include "dbserver/txn/transaction.h"

namespace dbserver {

// A running database: its files, and the layers over them. Destroying it closes the files.
class Database {
 public:
  // Makes the files of a new database and closes them again. On failure none is left.
  static Status Create(const Registry& registry, const StoreOptions& files,
                       const CatalogOptions& catalog);
  // `switches.file` is canonical. Only a database of the server's own generation opens.
  static Result<std::unique_ptr<Database>> Open(const Registry& registry,
                                                const DatabaseSwitches& switches,
                                                bool older_generation);
  // The database without files, to which one connects in order to create others.
  static Result<std::unique_ptr<Database>> OpenUtility(const Registry& registry,
                                                       const std::string& password,
                                                       bool older_generation);

  const std::string& name() const { return name_; }
  bool is_utility() const { return store_->path().empty(); }
  Store& store() const { return *store_; }
  SharedData& data() const { return *data_; }
  Engine& engine() const { return *engine_; }

 private:
  // With `catalog`, the store is empty and gets that catalog.
  static Result<std::unique_ptr<Database>> Start(const Registry& registry, std::string name,
                                                 std::unique_ptr<Store> store,
                                                 const CatalogOptions* catalog);

  std::string name_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<SharedData> data_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace dbserver
