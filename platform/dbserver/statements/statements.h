// The statements of the dialect's core (docs/sql.md), one group to a file.
#pragma once

#include "dbserver/engine/statement.h"

namespace dbserver {

class Registry;

void RegisterAlterTable(Registry& registry);
void RegisterCalls(Registry& registry);
void RegisterControlFlow(Registry& registry);
void RegisterGrants(Registry& registry);
void RegisterInsert(Registry& registry);
void RegisterStoredObjects(Registry& registry);
void RegisterTables(Registry& registry);
void RegisterTransactions(Registry& registry);
void RegisterUpdateAndDelete(Registry& registry);
void RegisterUsers(Registry& registry);
void RegisterVariables(Registry& registry);

// These two begin with no fixed word.
StatementPtr ParseQueryStatement(Parser& parser);
StatementPtr ParseLabeledStatement(Parser& parser);

}  // namespace dbserver
