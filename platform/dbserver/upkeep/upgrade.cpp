#include "dbserver/catalog/system_tables.h"
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/sql/parser.h"
#include "dbserver/upkeep/upkeep.h"

namespace dbserver {
namespace {

// Adds the system tables, views and options that this server has and the database lacks.
Status Upgrade(SchemaChange& change) {
  Session& session = change.session;
  TRY(session.catalog().RequireDba(change.user, "upgrade the database"));
  TRY(AddMissingSystemTables(session));
  for (const auto& [folded, option] : session.engine().registry().options()) {
    TRY(session.Run(
        "insert into SYS.SYSOPTION on existing skip values (?, ?, ?)",
        {Value::Integer(kPublicRole), Value::Text(folded), Value::Text(option.default_value)}));
  }
  return session.Run(
      "insert into SYS.SYSHISTORY on existing update values ('UPGRADE', ?, current timestamp)",
      {Value::Text(ProductVersion(session.engine().older_generation()))});
}

// The clauses choose among things of which this server has one kind, and it needs no restart.
StatementPtr ParseUpgrade(Parser& parser) {
  while (parser.Accept("tessel") || parser.Accept("system proc as definer") ||
         parser.Accept("restart")) {
    parser.Switch();
  }
  return MakeSchemaStatement(Upgrade);
}

}  // namespace

void RegisterUpgrade(Registry& registry) {
  registry.AddStatement("alter database upgrade", ParseUpgrade);
}

}  // namespace dbserver
