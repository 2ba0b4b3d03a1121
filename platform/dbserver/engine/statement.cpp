/*
 * Turns text into statement objects and runs schema changes. ParseStatements reads a list, and for
 * each statement a query, a label and then the registry's words are tried; the result is executed
 * against a Frame. A statement made by MakeSchemaStatement goes through ChangeSchema, which
 * commits what was open, applies the action and commits that, or rolls it back.
 */
#include "dbserver/engine/statement.h"

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/sql/parser.h"
#include "dbserver/statements/statements.h"
#include "dbserver/txn/transaction.h"

namespace dbserver {
namespace {

class PlainStatement final : public Statement {
 public:
  explicit PlainStatement(std::function<Status(Frame&)> execute) : execute_(std::move(execute)) {}
  Status Execute(Frame& frame) const override { return execute_(frame); }

 private:
  std::function<Status(Frame&)> execute_;
};

// Asked twice for every statement: most are followed by a semicolon, which ends no list.
bool SeesEndOfList(const Parser& parser) {
  if (parser.AtEnd()) return true;
  if (parser.Peek().kind != Token::Kind::kWord) return false;
  return parser.Sees("end") || parser.Sees("endif") || parser.Sees("else") || parser.Sees("elseif");
}

StatementPtr ParseAnyStatement(Parser& parser) {
  if (parser.SeesQuery() || parser.Sees("(")) return ParseQueryStatement(parser);
  if (parser.SeesName() && parser.Peek(1).source == ":") return ParseLabeledStatement(parser);
  if (const StatementParser* parse = parser.registry().AcceptStatement(parser)) {
    return (*parse)(parser);
  }
  // After a word that many statements begin with, the next one is the more telling.
  if (parser.Sees("create") || parser.Sees("alter") || parser.Sees("drop")) parser.Next();
  parser.RejectHere();
  return nullptr;
}

Status ApplySchemaChange(Frame& frame, const SchemaAction& action,
                         const std::vector<QualifiedName>& tables) {
  Session& session = frame.session;
  for (const QualifiedName& name : tables) {
    const TableDefPtr table = TRY(session.catalog().FindTable(name, frame.user));
    // A name that is not found is no failure here; that is left to the action.
    if (!table || table->kind != TableKind::kBase) continue;
    TRY(session.transaction().LockTable(table->id, LockMode::kExclusive));
  }
  TRY(session.transaction().SchemaWriter());
  // Comes after the locks, since another session may have changed the catalog before they were
  // granted.
  TRY(session.Refresh());

  SchemaChange change{frame, session, frame.user, frame.statement ? frame.statement->text : ""};
  TRY(session.Atomically([&] { return action(change); }));
  // Lets the listeners read the new definitions. They are told before the commit, so a failure of
  // one still undoes the change.
  session.ForgetCatalog();
  if (!change.logged_text.empty()) {
    for (const auto& listener : session.listeners()) {
      TRY(listener->AfterSchemaChange(change.logged_text));
    }
  }
  return session.CommitSchemaChange();
}

}  // namespace

Status Statement::ExecuteArray(Frame& frame, size_t rows) const {
  const std::span<const Value> inputs = frame.inputs;
  // `rows` must not be 0 and must divide the inputs, as Session::ExecuteArray checks. With 6
  // values and 3 rows, row 1 gets values 2 and 3.
  const size_t width = inputs.size() / rows;
  int64_t total = 0;
  bool found = false;
  for (size_t row = 0; row < rows; ++row) {
    frame.inputs = inputs.subspan(row * width, width);
    TRY(frame.Run(*this));
    total += frame.row_count;
    found = found || frame.warning != Code::kNotFound;
  }
  frame.CountRows(total);
  // If the rows change 2, 1 and 0, the total is 3 and the last one's kNotFound is dropped; it
  // stays when every row ended in it.
  if (found) frame.warning = Code::kOk;
  return {};
}

StatementPtr ParseStatement(Parser& parser) {
  const Parser::Nesting nesting(parser);
  const size_t mark = parser.Mark();
  StatementPtr statement = ParseAnyStatement(parser);
  if (!parser.ok()) return nullptr;
  statement->text = parser.TextSince(mark);
  return statement;
}

std::vector<StatementPtr> ParseStatements(Parser& parser) {
  std::vector<StatementPtr> statements;
  for (;;) {
    while (parser.Accept(";")) {
    }
    // END or ELSE is left unread for whoever parses the enclosing block.
    if (SeesEndOfList(parser)) return statements;
    StatementPtr statement = ParseStatement(parser);
    if (statement) statements.push_back(std::move(statement));
    if (!SeesEndOfList(parser)) parser.Expect(";");
  }
}

StatementPtr MakeStatement(std::function<Status(Frame&)> execute) {
  return std::make_shared<PlainStatement>(std::move(execute));
}

StatementPtr MakeSchemaStatement(SchemaAction action, std::vector<QualifiedName> tables) {
  return MakeStatement([action = std::move(action), tables = std::move(tables)](Frame& frame) {
    return ChangeSchema(frame, action, tables);
  });
}

Status ChangeSchema(Frame& frame, const SchemaAction& action,
                    const std::vector<QualifiedName>& tables) {
  Session& session = frame.session;
  // Fails inside a trigger or an atomic statement, before anything is changed. Earlier work is
  // committed here, so the rollback below takes back the schema change alone.
  TRY(session.Commit());
  Status status = ApplySchemaChange(frame, action, tables);
  if (!status.ok()) {
    TRY(session.Rollback());
    // Definitions read during the failed change may describe what was rolled back.
    session.ForgetCatalog();
    return status;
  }
  return session.Refresh();
}

}  // namespace dbserver
