// COMMIT, ROLLBACK and savepoints.
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/sql/parser.h"
#include "dbserver/statements/statements.h"

namespace dbserver {
namespace {

void SkipNoiseWord(Parser& parser) {
  if (!parser.Accept("work")) parser.Accept("transaction");
}

std::string OptionalName(Parser& parser) { return parser.SeesName() ? parser.Name() : ""; }

StatementPtr ParseCommit(Parser& parser) {
  SkipNoiseWord(parser);
  return MakeStatement([](Frame& frame) { return frame.session.Commit(); });
}

StatementPtr ParseRollback(Parser& parser) {
  SkipNoiseWord(parser);
  if (!parser.Accept("to savepoint")) {
    return MakeStatement([](Frame& frame) { return frame.session.Rollback(); });
  }
  return MakeStatement([name = OptionalName(parser)](Frame& frame) {
    return frame.session.RollbackToSavepoint(name);
  });
}

StatementPtr ParseSavepoint(Parser& parser) {
  return MakeStatement([name = OptionalName(parser)](Frame& frame) {
    frame.session.SetSavepoint(name);
    return Status();
  });
}

StatementPtr ParseRelease(Parser& parser) {
  return MakeStatement(
      [name = OptionalName(parser)](Frame& frame) { return frame.session.ReleaseSavepoint(name); });
}

// A transaction is always open, so this matters only with Chained off.
StatementPtr ParseBeginTransaction(Parser&) {
  return MakeStatement([](Frame& frame) {
    frame.session.explicit_transaction = true;
    return Status();
  });
}

}  // namespace

void RegisterTransactions(Registry& registry) {
  registry.AddStatement("commit", ParseCommit);
  registry.AddStatement("rollback", ParseRollback);
  registry.AddStatement("savepoint", ParseSavepoint);
  registry.AddStatement("release savepoint", ParseRelease);
  registry.AddStatement("begin transaction", ParseBeginTransaction);
}

}  // namespace dbserver
