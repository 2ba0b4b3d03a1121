/*
 * Runs SQL on behalf of the unload and keeps its settings and findings in the connection. Work is
 * the common path: the functions that create tables and add messages build a statement and hand it
 * over. Table names and column lists become part of the statement's text and must be valid SQL as
 * passed, while values go in as parameters.
 */
#include "dbserver/unload/work_area.h"

#include "dbserver/engine/session.h"
#include "dbserver/engine/statement.h"
#include "dbserver/sql/tokenizer.h"

namespace dbserver {

void CreateVariables(Session& session, std::span<const Setting> settings) {
  for (const auto& [name, initial] : settings) {
    // The folded name is the key, so VariableText finds a variable in whatever case it is asked
    // for.
    session.variables[FoldName(name)] = {std::string(name), Type::Of(Domain::kLongVarchar),
                                         Value::Text(initial)};
  }
}

std::string VariableText(Session& session, std::string_view name) {
  const auto found = session.variables.find(FoldName(name));
  return found == session.variables.end() ? "" : found->second.value.bytes();
}

Result<std::vector<Row>> Work(Session& session, std::string_view sql, const Row& inputs) {
  const Prepared batch = TRY(session.Parse(sql));
  std::vector<ResultSet> results;
  // The inputs take the places of the question marks, in order.
  Frame frame(session, session.user().id, inputs);
  frame.results = &results;
  TRY(frame.Run(batch->statements));
  // Rows come from the first result set alone. A statement without one, such as an insert, gives
  // an empty vector.
  std::vector<Row> rows(results.empty() ? 0 : results.front().rows->size());
  for (size_t i = 0; i < rows.size(); ++i) {
    TRY(results.front().rows->Read(static_cast<int64_t>(i), rows[i]));
  }
  return rows;
}

Status CreateWorkTable(Session& session, std::string_view name, std::string_view columns) {
  if (session.tables().FindTemporary(name) != nullptr) session.tables().DropTemporary(name);
  return Work(session,
              Concat("create local temporary table ", name, '(', columns, ") not transactional"))
      .status();
}

Status CreateMessageTable(Session& session, std::string_view table) {
  constexpr int kArguments = 10;
  std::string columns = "line int default autoincrement, message_id int";
  // Adds text1 to text10. AddMessage fills just the first, and the autoincremented line keeps the
  // order of the messages.
  for (int i = 1; i <= kArguments; ++i) columns += Concat(", text", i, " long varchar");
  return CreateWorkTable(session, table, columns + ", shown bit, is_error bit");
}

Status AddMessage(Session& session, std::string_view table, Severity severity,
                  const std::string& text) {
  return Work(session, Concat("insert into ", table, "(text1, shown, is_error) values (?, 1, ?)"),
              {Value::Text(text), Value::Integer(severity == Severity::kError)})
      .status();
}

}  // namespace dbserver
