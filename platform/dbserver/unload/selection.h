// Which objects of a database an unload takes.
#pragma once

#include <string>
#include <vector>

#include "dbserver/catalog/definitions.h"

namespace dbserver {

class Session;

struct StoredProcedure {
  ObjectId id;
  std::string owner;
  std::string name;
  std::string text;
};

struct Selection {
  bool schema = true;
  bool data = true;
  std::vector<User> users;          // and roles; not those that every database has
  std::vector<TableDefPtr> tables;  // without the foreign keys to tables that are left out
  std::vector<TableDefPtr> views;   // each after those that it reads
  std::vector<StoredProcedure> procedures;
};

// As the unload's variables and its list of tables say.
Result<Selection> SelectObjects(Session& session);

// Those whose queries no longer work, and which could therefore not be created again.
Result<std::vector<TableDefPtr>> BrokenViews(Session& session);

}  // namespace dbserver
