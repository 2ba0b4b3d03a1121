// Translates queries into plans. Names are looked up, types derived and rights checked here.
#pragma once

#include <optional>
#include <vector>

#include "dbserver/query/plan.h"

namespace dbserver {

// With `want_base`, the plan has a ResultBase if each of its rows is one row of one table.
Result<Plan> TranslateQuery(Frame& frame, const Query& query, bool want_base = false);

// The rows that an UPDATE or a DELETE means.
struct RowSearch {
  TableExpr target;
  std::vector<TableExpr> from;  // may name the target again
  std::optional<Expr> where;
  std::vector<OrderItem> order;
  std::optional<Expr> limit;
  std::vector<Expr> values;  // computed for each row

  // The table that `target` names, by its own name or through a correlation name of `from`.
  const QualifiedName& table_name() const;
};

// The plan's columns are `values` and then the row id.
Result<Plan> TranslateSearch(Frame& frame, const RowSearch& search);

// A view's query and the names of its columns.
struct ViewSyntax {
  QualifiedName name;
  std::vector<std::string> column_names;
  std::shared_ptr<const Query> query;
};

class Parser;

// Parses what follows CREATE VIEW.
ViewSyntax ParseView(Parser& parser);

}  // namespace dbserver
