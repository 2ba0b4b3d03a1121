// The grammar of queries.
#include <algorithm>
#include <iterator>
#include <utility>

#include "dbserver/sql/parser.h"

namespace dbserver {
namespace {

using Join = TableExpr::Join;
using Link = TableExpr::Link;

std::string AcceptSetOperator(Parser& parser) {
  if (parser.Accept("union all")) return "UNION ALL";
  std::string name;
  if (parser.Accept("union")) {
    name = "UNION";
  } else if (parser.Accept("except")) {
    name = "EXCEPT";
  } else if (parser.Accept("intersect")) {
    name = "INTERSECT";
  }
  if (!name.empty()) parser.Accept("distinct");
  return name;
}

// SELECT * FROM (query)
Select SelectAllOf(std::shared_ptr<const Query> query) {
  Select select;
  select.items.emplace_back().expr.kind = Expr::Kind::kStar;
  TableExpr& derived = select.from.emplace_back();
  derived.kind = TableExpr::Kind::kDerived;
  derived.query = std::move(query);
  return select;
}

// INTERSECT binds tighter than UNION and EXCEPT, while SQLite goes from left to right.
std::vector<Select> GroupIntersections(std::vector<Select> selects) {
  const auto intersects = [](const Select& select) { return select.set_operator == "INTERSECT"; };
  std::vector<Select> grouped;
  for (auto first = selects.begin(); first != selects.end();) {
    const auto end = std::find_if_not(first + 1, selects.end(), intersects);
    if (first == selects.begin() || end == first + 1) {
      std::move(first, end, std::back_inserter(grouped));
    } else {
      std::string joiner = std::exchange(first->set_operator, {});
      auto group = std::make_shared<Query>();
      std::move(first, end, std::back_inserter(group->selects));
      grouped.emplace_back(SelectAllOf(std::move(group))).set_operator = std::move(joiner);
    }
    first = end;
  }
  return grouped;
}

}  // namespace

bool Parser::SeesQuery() const { return Sees("select"); }

Query Parser::SelectStatement() {
  const Nesting nesting(*this);
  Query query;
  query.selects.push_back(SelectTerm(query));
  for (std::string joiner; !(joiner = AcceptSetOperator(*this)).empty();) {
    Query later;
    query.selects.push_back(SelectTerm(later));
    query.selects.back().set_operator = joiner;
    if (query.limit || later.limit || !later.into.empty()) {
      Reject(
          Fail(Code::kSyntax, "Next to ", joiner,
               ", a select with FIRST or TOP needs parentheses, and only the first takes INTO."));
    }
  }
  query.selects = GroupIntersections(std::move(query.selects));
  QueryEnd(query);
  return query;
}

std::shared_ptr<const Query> Parser::Subquery() {
  auto query = std::make_shared<const Query>(SelectStatement());
  if (!query->into.empty()) Reject(Fail(Code::kSyntax, "INTO is not allowed in this query."));
  return query;
}

Select Parser::SelectTerm(Query& query) {
  if (!Accept("(")) return PlainSelect(query);
  Select select = SelectAllOf(Subquery());
  Expect(")");
  return select;
}

Select Parser::PlainSelect(Query& query) {
  Select select;
  Expect("select");
  select.distinct = !Accept("all") && Accept("distinct");
  query.limit = RowLimit();
  if (query.limit && Accept("start at")) {
    query.offset = CallExpr("-", Primary(), LiteralExpr(Value::Integer(1)));
  }
  do {
    select.items.push_back(Item());
  } while (Accept(","));
  if (Accept("into")) Into(query);
  if (Accept("from")) select.from = FromList();
  if (Accept("where")) select.where = Expression();
  if (Accept("group by")) select.group_by = Expressions();
  if (Accept("having")) select.having = Expression();
  return select;
}

std::optional<Expr> Parser::RowLimit() {
  if (Accept("first")) return LiteralExpr(Value::Integer(1));
  if (!Accept("top")) return std::nullopt;
  return SeesName() ? Reference() : Primary();
}

SelectItem Parser::Item() {
  SelectItem item;
  if (Accept("*")) {
    item.expr.kind = Expr::Kind::kStar;
    return item;
  }
  const size_t mark = Mark();
  item.expr = Expression();
  item.text = TextSince(mark);
  item.alias = Alias();
  return item;
}

std::string Parser::Alias() {
  if (Accept("as")) return SeesString() ? String() : AnyName();
  return SeesName() ? Name() : std::string();
}

// Host variables are left out: the client says where the row goes.
void Parser::Into(Query& query) {
  Accept("variable");
  do {
    if (Peek().kind != Token::Kind::kMarker) query.into.push_back(Reference());
    while (Peek().kind == Token::Kind::kMarker) Next();
  } while (Accept(","));
}

void Parser::QueryEnd(Query& query) {
  if (Accept("order by")) query.order = OrderItems();
  if (!query.limit && Accept("limit")) {
    query.limit = Operand();
    if (Accept("offset")) query.offset = Operand();
  }
  if (Accept("for read only")) return;
  if (Accept("for update") && Accept("of")) Names();
}

std::vector<TableExpr> Parser::FromList() {
  std::vector<TableExpr> tables;
  do {
    tables.push_back(JoinedTable());
  } while (Accept(","));
  return tables;
}

TableExpr Parser::JoinedTable() {
  Nesting nesting(*this);
  TableExpr left = TablePrimary();
  for (;;) {
    TableExpr join;
    if (!JoinOperator(join)) return left;
    nesting.Deepen();
    join.kind = TableExpr::Kind::kJoin;
    join.sides.push_back(std::move(left));
    join.sides.push_back(TablePrimary());
    if (join.join != Join::kCross) {
      if (Accept("on")) join.on = Expression();
      if (!join.on && join.link == Link::kOnOnly) join.link = Link::kForeignKey;
    }
    left = std::move(join);
  }
}

bool Parser::JoinOperator(TableExpr& join) {
  if (Accept("cross join")) {
    join.join = Join::kCross;
    return true;
  }
  const size_t mark = Mark();
  if (Accept("key")) {
    join.link = Link::kForeignKey;
  } else if (Accept("natural")) {
    join.link = Link::kNatural;
  }
  if (Accept("left")) {
    join.join = Join::kLeft;
  } else if (Accept("right")) {
    join.join = Join::kRight;
  } else if (Accept("full")) {
    join.join = Join::kFull;
  }
  Accept(join.join == Join::kInner ? "inner" : "outer");
  if (Mark() == mark) return Accept("join");
  Expect("join");
  return true;
}

TableExpr Parser::TablePrimary() {
  TableExpr table;
  if (Accept("(")) {
    if (!SeesQuery()) {
      table = JoinedTable();
      Expect(")");
      return table;
    }
    table.kind = TableExpr::Kind::kDerived;
    table.query = Subquery();
    Expect(")");
    table.alias = Alias();
    if (Sees("(")) table.column_names = NamesInParentheses();
    return table;
  }
  table.name = Qualified();
  if (Accept("(")) {
    table.kind = TableExpr::Kind::kProcedure;
    if (!Sees(")")) table.arguments = Arguments();
    Expect(")");
  }
  table.alias = Alias();
  return table;
}

TableExpr Parser::NamedTable() {
  TableExpr table;
  table.name = Qualified();
  table.alias = Alias();
  return table;
}

}  // namespace dbserver
