// All that the dialect is made of. A feature adds its statements, functions, procedures,
// properties, options, catalog tables and listeners in one function, `void RegisterXxx(Registry&)`.
//
// A registry is filled before the first database starts and only read afterwards. A mistake in what
// is registered is one of the program, and aborts it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbserver/catalog/definitions.h"
#include "dbserver/engine/function.h"
#include "dbserver/engine/listener.h"
#include "dbserver/engine/procedure.h"
#include "dbserver/engine/statement.h"

namespace dbserver {

// Called with the registered words already taken.
using StatementParser = std::function<StatementPtr(Parser&)>;

// Which of property(), db_property() and connection_property() knows a property.
enum class PropertyScope : uint8_t { kServer, kDatabase, kConnection };
// `detail` is the second argument of db_extended_property(), else empty. No value means NULL.
using PropertyValue = Result<std::optional<std::string>>;
using Property = std::function<PropertyValue(Session&, std::string_view detail)>;

struct OptionDef {
  enum class Kind : uint8_t { kText, kSwitch, kFixedOn, kNumber };

  std::string name;
  std::string default_value;
  Kind kind = Kind::kText;
  uint32_t max = INT32_MAX;  // of a number
};

enum class Access : uint8_t { kPublic, kDbaOnly };
enum class Generation : uint8_t { kBoth, kCurrent, kOlder };

struct SystemTable {
  TableDefPtr definition;
  Access access;
  Generation generation;

  bool InGeneration(bool older) const {
    return generation != (older ? Generation::kCurrent : Generation::kOlder);
  }
};

class Registry {
 public:
  using Seed = std::function<Status(Session&)>;
  using ListenerFactory = std::function<std::unique_ptr<Listener>(Session&)>;

  // Starts with the dialect's core.
  Registry();

  // `words` as for Parser::Accept. Where several entries match, the longest wins.
  void AddStatement(std::string words, StatementParser parse);
  // The name is in lower case.
  void AddFunction(std::string name, Function function);
  // A procedure of dbo. `signature` is like "p(in a int default 0, out b char(9)) result(c int)".
  void AddProcedure(std::string_view signature, Access access, NativeProcedure body);
  void AddProperty(PropertyScope scope, std::string_view name, Property property);
  void AddOption(OptionDef option);

  // A table or a view of every new database: "create table SYS.X(...)", "create view dbo.y as ...".
  // The id is below kFirstCreatedObject and never changes, since files depend on it; each feature
  // takes a hundred of its own. Foreign keys may name earlier entries; in SYS they serve key joins
  // and are not enforced. Only DBAs may change the rows of dbo's tables.
  void AddSystemTable(ObjectId id, std::string_view statement, Access access = Access::kPublic,
                      Generation generation = Generation::kBoth);
  // Fills tables of a new database, in the order of registration and after the core's own rows.
  void AddSeed(Seed seed) { seeds_.push_back(std::move(seed)); }

  // Each session gets one, after its login. The factory may give null.
  void AddListener(ListenerFactory factory) { listeners_.push_back(std::move(factory)); }

  // Takes the words of the statement that the parser sees. Null if there is none.
  const StatementParser* AcceptStatement(Parser& parser) const;
  const Function* FindFunction(std::string_view name) const;
  std::shared_ptr<const Procedure> FindProcedure(std::string_view name) const;
  const Property* FindProperty(PropertyScope scope, std::string_view name) const;
  const OptionDef* FindOption(std::string_view name) const;
  const SystemTable* FindSystemTable(UserId owner, std::string_view name, bool older) const;

  const std::map<std::string, OptionDef>& options() const { return options_; }
  const std::map<ObjectId, SystemTable>& system_tables() const { return system_tables_; }
  const std::vector<Seed>& seeds() const { return seeds_; }
  const std::vector<ListenerFactory>& listeners() const { return listeners_; }

 private:
  using Entry = std::pair<std::string, StatementParser>;

  void NoteReferences(const TableDef& table);

  std::map<std::string, std::vector<Entry>, std::less<>> statements_;  // by first word
  std::map<std::string, Function, std::less<>> functions_;
  std::map<std::string, std::shared_ptr<const Procedure>> procedures_;
  std::map<std::pair<PropertyScope, std::string>, Property> properties_;
  std::map<std::string, OptionDef> options_;
  std::map<ObjectId, SystemTable> system_tables_;
  std::multimap<std::string, ObjectId> system_table_ids_;
  std::vector<Seed> seeds_;
  std::vector<ListenerFactory> listeners_;
};

}  // namespace dbserver
