// Whole queries: select lists, grouping, set operations and order.
#include <algorithm>
#include <utility>

#include "dbserver/engine/session.h"
#include "dbserver/query/stored_form.h"
#include "dbserver/query/translator.h"
#include "dbserver/rows/physical_schema.h"
#include "dbserver/sql/parser.h"

namespace dbserver {
namespace {

// This cuts the text of an expression that serves as a column name. Aliases and plain column names
// are not cut.
constexpr size_t kMaxColumnName = 128;

// An alias comes first, then the name of a plain column without its qualifier, and at last the
// text of the expression as written.
std::string ItemName(const SelectItem& item) {
  if (!item.alias.empty()) return item.alias;
  return item.expr.kind == Expr::Kind::kName ? item.expr.name : item.text.substr(0, kMaxColumnName);
}

std::string SelectList(const std::vector<NamedTerm>& items, bool distinct) {
  std::string sql = distinct ? "SELECT DISTINCT " : "SELECT ";
  for (size_t i = 0; i < items.size(); ++i) {
    // The labels e0, e1 and so on are what Derived uses to address the columns of a nested query,
    // so the two must agree.
    sql += Concat(i > 0 ? "," : "", Collated(items[i].term), " AS e", i);
  }
  return sql;
}

// Maps each result column to its position in the table. SimpleQuery calls this only when the table
// is the sole source and each row of the result is one row of it.
ResultBase BaseOf(const TableDefPtr& table, const std::vector<NamedTerm>& items) {
  ResultBase base{table};
  for (const auto& [name, term] : items) {
    if (!term.origin.table) {
      // A computed column gets an empty position, so that the list stays in step with the result's
      // columns.
      base.positions.emplace_back();
      continue;
    }
    if (table->kind == TableKind::kBase && term.origin.position == RowIdColumn(*table)) {
      // The size before the append is the index of this very column: if the row id column is the
      // third item, id_column becomes 2.
      base.id_column = base.positions.size();
    }
    base.positions.emplace_back(term.origin.position);
  }
  return base;
}

// Whether the family is one of long values, which SQLite keeps as they are.
bool IsLongBytes(const Type& type) {
  return InfoOf(type.domain).is_long && ReadingOf(type.family()) == Reading::kBytes;
}

// The long columns of a stored table that the result lists as they are and does not sort by. Each
// is listed as its storage class instead, since SQLite would build a long value whole for the row:
// the reader of the rows reads its bytes from the table in pieces.
std::vector<PieceColumn> PieceColumns(const Source& source, std::vector<NamedTerm>& items,
                                      const std::vector<bool>& ordered) {
  std::vector<PieceColumn> pieces;
  const TableDef& table = *source.table;
  // Only base tables outside the catalog qualify. Views, temporary tables and catalog tables are
  // listed in full.
  if (table.kind != TableKind::kBase || table.in_catalog()) return pieces;
  for (size_t i = 0; i < items.size(); ++i) {
    Term& term = items[i].term;
    if (term.origin.table != source.table || (i < ordered.size() && ordered[i])) continue;
    const size_t position = term.origin.position;
    // Equal SQL text shows that the item is the bare column. An expression may have the same
    // origin but not the same text, and its value cannot be read from the table.
    if (position >= source.columns.size() || term.sql != source.columns[position].term.sql ||
        !IsLongBytes(term.type)) {
      continue;
    }
    // The index is that of the result column, which remains in the list, so no other column moves.
    pieces.push_back({i, PhysicalName(table), PhysicalName(table.columns[position])});
    term.sql = Concat("typeof(", term.sql, ')');
    term.collated = true;
  }
  return pieces;
}

bool LimitsToOne(const Query& query) {
  // Only a literal 1 is recognised. A limit computed at run time says nothing here about the
  // number of rows.
  return query.limit && query.limit->kind == Expr::Kind::kLiteral &&
         query.limit->value.family() == Family::kInteger && query.limit->value.integer() == 1;
}

// The entry of a FROM list that is the target of an UPDATE or a DELETE.
const TableExpr* FindTarget(const std::vector<TableExpr>& from, const TableExpr& target,
                            bool by_alias) {
  for (const TableExpr& table : from) {
    // Joins are searched to their leaves before the entry itself is looked at, and the first match
    // in written order wins.
    if (const TableExpr* found = FindTarget(table.sides, target, by_alias)) return found;
    // A derived table or a procedure has no rows of its own to change, so only named tables can be
    // the target.
    if (table.kind != TableExpr::Kind::kTable) continue;
    const QualifiedName& wanted = target.name;
    const bool same_owner = wanted.owner.empty() || table.name.owner.empty() ||
                            SameName(wanted.owner, table.name.owner);
    // By alias, the target "e" finds "emp AS e", and a target with an owner cannot match. By name,
    // owners are compared only if both are written, and an alias on the target must be the one in
    // the list.
    const bool matches = by_alias
                             ? wanted.owner.empty() && SameName(table.alias, wanted.name)
                             : same_owner && SameName(table.name.name, wanted.name) &&
                                   (target.alias.empty() || SameName(table.alias, target.alias));
    if (matches) return &table;
  }
  return nullptr;
}

const TableExpr* FindTarget(const RowSearch& search) {
  // The whole list is searched by alias before any table name counts. For the target t and "FROM x
  // AS t, t AS u" the answer is therefore x.
  const TableExpr* found = FindTarget(search.from, search.target, true);
  return found != nullptr ? found : FindTarget(search.from, search.target, false);
}

}  // namespace

const QualifiedName& RowSearch::table_name() const {
  const TableExpr* found = FindTarget(*this);
  // When the target is written as an alias, the real name stands in the FROM entry. The reference
  // points into this RowSearch and is valid no longer than it.
  return found != nullptr && target.name.owner.empty() ? found->name : target.name;
}

// The caller must already have consumed the words "create view". Syntax errors stay in the parser,
// so its status has to be checked before the result is used.
ViewSyntax ParseView(Parser& parser) {
  ViewSyntax view;
  view.name = parser.Qualified();
  if (parser.Sees("(")) view.column_names = parser.NamesInParentheses();
  parser.Expect("as");
  view.query = parser.Subquery();
  return view;
}

Result<Plan> TranslateQuery(Frame& frame, const Query& query, bool want_base) {
  // A Translator serves for one plan, since Finish moves plan_ out of it.
  return Translator(frame).PlanQuery(query, want_base);
}

Result<Plan> TranslateSearch(Frame& frame, const RowSearch& search) {
  return Translator(frame).PlanSearch(search);
}

Translator::Translator(Frame& frame) : frame_(frame), session_(frame.session), user_(frame.user) {
  // The epoch is taken before any name is looked up, so the plan carries the one in which its
  // translation began.
  plan_.epoch = session_.epoch();
  plan_.user = user_;
}

Translator::EnteredScope::EnteredScope(Translator& translator) : translator_(translator) {
  // The scope puts its own address into scope_, so it must stay where it is, and scopes must end
  // in the reverse order of their making. Local variables see to both.
  outer = std::exchange(translator.scope_, this);
}

Translator::EnteredScope::~EnteredScope() { translator_.scope_ = outer; }

Term Translator::Reject(Status failure) {
  // Only the first failure is kept, since later ones may merely follow from it. Translation
  // carries on with empty terms until a caller checks the status.
  if (ok()) status_ = std::move(failure);
  return {};
}

std::string Translator::AddSlot(Slot slot) {
  plan_.slots.push_back(std::move(slot));
  // Placeholders count from 1: the size after the append makes the first slot "?1".
  return Concat('?', plan_.slots.size());
}

Result<Plan> Translator::Finish(TranslatedQuery query) {
  // Failures noted by Reject during translation come out here, before the plan takes over any SQL.
  TRY(status_);
  plan_.sql = std::move(query.sql);
  plan_.base = std::move(query.base);
  plan_.piece_columns = std::move(query.piece_columns);
  for (NamedTerm& column : query.columns) {
    plan_.columns.push_back({std::move(column.name), column.term.type, column.term.nullable});
  }
  return std::move(plan_);
}

Result<Plan> Translator::PlanQuery(const Query& query, bool want_base) {
  return Finish(Subquery(query, want_base));
}

Result<Plan> Translator::PlanSearch(const RowSearch& search) {
  const EnteredScope scope(*this);
  // A target found in the FROM list is not added again, because a second copy would join the table
  // to itself. One that is not listed becomes the first item.
  const TableExpr* target = FindTarget(search);
  // The right to change a table includes that of finding its rows.
  in_search_ = search.from.empty();
  std::string from = target == nullptr ? FromItem(search.target) : "";
  in_search_ = false;
  if (!search.from.empty()) from += (from.empty() ? "" : ",") + From(search.from);
  // The search below relies on complete sources, so a failure must end the work here.
  TRY(status_);

  const TableExpr& entry = target != nullptr ? *target : search.target;
  const TableDefPtr table = TRY(session_.catalog().GetTable(search.table_name(), user_));
  // The correlation name is compared as well as the table, because the FROM clause may list the
  // same table twice under different names.
  const auto source = std::ranges::find_if(scope.sources, [&](const Source& candidate) {
    return candidate.table == table &&
           SameName(candidate.correlation, entry.alias.empty() ? entry.name.name : entry.alias);
  });
  if (source == scope.sources.end()) {
    return Fail(Code::kCorrelationNotFound, "The FROM clause does not have table '",
                search.table_name().ToText(), "'.");
  }

  TranslatedQuery query;
  for (const Expr& value : search.values) query.columns.push_back({{}, Translate(value)});
  // The row id always comes last, after the new values: with two values they are e0 and e1, and
  // the row id is e2.
  query.columns.push_back({{}, {source->row_id, Type::Of(Domain::kBigInt)}});
  query.sql = SelectList(query.columns, false) + " FROM " + from;
  if (search.where) query.sql += " WHERE " + Condition(*search.where);
  // No result columns are offered to ORDER BY, so each key is translated as an expression, and a
  // number as a key is rejected.
  query.sql += OrderBy(search.order, {}, false);
  query.sql += Limit(search.limit, std::nullopt);
  return Finish(std::move(query));
}

TranslatedQuery Translator::Subquery(const Query& query, bool want_base) {
  if (!ok()) return {};
  TranslatedQuery result =
      query.selects.size() == 1 ? SimpleQuery(query, want_base) : CompoundQuery(query);
  // The limit comes after the ORDER BY that both kinds of query put at their end, so it cuts the
  // sorted rows.
  result.sql += Limit(query.limit, query.offset);
  result.at_most_one_row = result.at_most_one_row || LimitsToOne(query);
  return result;
}

TranslatedQuery Translator::SimpleQuery(const Query& query, bool want_base) {
  const Select& select = query.selects.front();
  const EnteredScope scope(*this);
  SelectParts parts = TranslateSelect(select);
  // The order is translated before FormOneGroup, because an aggregate found only here also makes
  // one group, and FormOneGroup may move this text inside. CheckGrouping comes last, when all
  // columns and aggregates have been seen.
  std::string order = OrderBy(query.order, parts.items, false);
  FormOneGroup(select, parts, order);
  CheckGrouping(select);

  TranslatedQuery result;
  // Aggregates without GROUP BY make a single group, which HAVING may still drop, so there is one
  // row or none.
  result.at_most_one_row = parts.aggregated && select.group_by.empty();
  // DISTINCT and grouping break the tie between a result row and one stored row, which a base and
  // its row id depend on.
  const bool plain = !select.distinct && !parts.aggregated && select.group_by.empty();
  if (want_base && plain && scope.sources.size() == 1 && scope.sources.front().table) {
    const Source& source = scope.sources.front();
    result.base = BaseOf(source.table, parts.items);
    // PieceColumns rewrites terms, so it gets a copy. The result's columns keep the terms they
    // had.
    std::vector<NamedTerm> listed = parts.items;
    result.piece_columns = PieceColumns(source, listed, OrderedPositions(query.order, parts.items));
    result.sql = SelectList(listed, select.distinct);
    // If the list lacks the row id column, it is added at the end of the SQL. It does not appear
    // in result.columns, so the statement then has one column more than the result describes.
    if (!result.base->id_column) result.sql += ',' + source.row_id;
  } else {
    result.sql = SelectList(parts.items, select.distinct);
  }
  result.sql += parts.clauses + order;
  result.columns = std::move(parts.items);
  return result;
}

TranslatedQuery Translator::CompoundQuery(const Query& query) {
  std::vector<SelectParts> selects;
  for (const Select& select : query.selects) {
    // Each select has a scope of its own that ends with the loop's turn, so the selects cannot see
    // each other's tables.
    const EnteredScope scope(*this);
    selects.push_back(TranslateSelect(select));
    std::string no_order;
    FormOneGroup(select, selects.back(), no_order);
    CheckGrouping(select);
    // The merge below indexes all selects by the columns of the first one, so unequal lists must
    // not get past this point.
    if (selects.back().items.size() != selects.front().items.size()) {
      Reject(Fail(Code::kUnionColumnCount, "The selects of ", select.set_operator,
                  " differ in their numbers of columns."));
      return {};
    }
  }

  TranslatedQuery result;
  for (size_t column = 0; column < selects.front().items.size(); ++column) {
    std::vector<Term> terms;
    for (SelectParts& select : selects) terms.push_back(select.items[column].term);
    // Merge finds the common type and may change the terms, which is why they are written back
    // before any select list is made from them.
    const Type type = Merge(terms);
    for (size_t i = 0; i < selects.size(); ++i) selects[i].items[column].term = terms[i];
    // The names come from the first select, and one nullable term makes the column nullable. There
    // is no SQL in these terms, as ORDER BY can refer to them only by position.
    result.columns.push_back(
        {selects.front().items[column].name,
         {.type = type, .nullable = std::ranges::any_of(terms, &Term::nullable)}});
  }
  for (size_t i = 0; i < selects.size(); ++i) {
    // An operator belongs to the select after it, so the first select's is not written.
    if (i > 0) result.sql += Concat(' ', query.selects[i].set_operator, ' ');
    result.sql += SelectList(selects[i].items, query.selects[i].distinct) + selects[i].clauses;
  }
  result.sql += OrderBy(query.order, result.columns, true);
  return result;
}

Translator::SelectParts Translator::TranslateSelect(const Select& select) {
  SelectParts parts;
  // FROM comes first because it fills the sources in which all later names are looked up.
  if (!select.from.empty()) parts.clauses = " FROM " + From(select.from);
  scope_->items = select.items;
  if (select.where) parts.clauses += " WHERE " + Condition(*select.where);
  parts.clauses += GroupBy(select);

  // This is set only after WHERE and GROUP BY have been translated, as they are evaluated before
  // groups exist.
  scope_->aggregates_allowed = true;
  for (const SelectItem& item : select.items) {
    if (item.expr.kind == Expr::Kind::kStar) {
      ExpandStar(item.expr, parts.items);
      continue;
    }
    scope_->being_named.push_back(&item);
    parts.items.push_back({ItemName(item), Translate(item.expr)});
    scope_->being_named.pop_back();
  }
  // This is read before HAVING is translated, since an aggregate there sets has_aggregate too but
  // does not make SQLite form a group.
  parts.listed_aggregate = scope_->has_aggregate;
  if (select.having) {
    parts.having = Condition(*select.having);
    // HAVING goes into the SQL only where SQLite forms groups by itself. Otherwise it stays in
    // parts.having for FormOneGroup.
    if (parts.listed_aggregate || !select.group_by.empty()) {
      parts.clauses += " HAVING " + *std::exchange(parts.having, std::nullopt);
    }
  }
  parts.aggregated = scope_->has_aggregate || select.having.has_value();
  return parts;
}

// Without GROUP BY, HAVING or an aggregate that is not in the select list makes all the rows one
// group, even when there are none. SQLite makes that group only for a query that lists an
// aggregate, so one that does decides the condition and the order over the rows, and the list is
// made once if the condition holds.
void Translator::FormOneGroup(const Select& select, SelectParts& parts, std::string& order) {
  // The flag is read again because ORDER BY was translated after TranslateSelect and may have
  // brought in the first aggregate.
  parts.aggregated = parts.aggregated || scope_->has_aggregate;
  if (!select.group_by.empty() || parts.listed_aggregate || !parts.aggregated) return;
  // With a condition C over table t, the query becomes "SELECT ... FROM(SELECT count(*),C AS h
  // FROM t) WHERE h". The count gives one inner row even if t is empty, and without HAVING the 1
  // lets it through. The order is emptied, as it would otherwise be written a second time outside.
  parts.clauses = Concat(" FROM(SELECT count(*),", parts.having.value_or("1"), " AS h",
                         parts.clauses, std::exchange(order, {}), ") WHERE h");
}

std::string Translator::GroupBy(const Select& select) {
  std::string sql;
  for (const Expr& written : select.group_by) {
    const Expr* key = &written;
    // An unqualified name is taken for an alias of the select list only if no source has such a
    // column, so real columns win.
    if (written.kind == Expr::Kind::kName && written.qualifier.name.empty() &&
        !ColumnIn(*scope_, written)) {
      for (const SelectItem& item : select.items) {
        if (SameName(item.alias, written.name)) key = &item.expr;
      }
    }
    const Term term = Translate(*key);
    // The pointer leads into the Select itself, which must therefore outlive the scope. Both lists
    // grow together, one entry for each key.
    scope_->group_exprs.push_back(key);
    scope_->group_sqls.push_back(term.sql);
    sql += (sql.empty() ? " GROUP BY " : ",") + Collated(term);
  }
  return sql;
}

void Translator::ExpandStar(const Expr& star, std::vector<NamedTerm>& items) {
  // The list may already hold earlier items, so only growth shows that the star matched something.
  const size_t before = items.size();
  for (const Source& source : scope_->sources) {
    if (!Designates(star.qualifier, source)) continue;
    for (const NamedTerm& column : source.columns) {
      NoteColumnUse(*scope_, column);
      items.push_back(column);
    }
  }
  if (items.size() > before) return;
  Reject(Fail(Code::kCorrelationNotFound, "There is no table for ", star.qualifier.ToText(),
              star.qualifier.name.empty() ? "*" : ".*", " in the FROM clause."));
}

// SQLite would take the value of some row of the group.
void Translator::CheckGrouping(const Select& select) {
  const bool grouped =
      scope_->has_aggregate || !select.group_by.empty() || select.having.has_value();
  // Such a column is harmless in a query without groups, so both conditions must hold.
  if (scope_->loose_column.empty() || !grouped) return;
  Reject(Fail(Code::kNotInGroupBy, "Column '", scope_->loose_column,
              "' must be in GROUP BY or inside an aggregate."));
}

std::optional<size_t> Translator::ResultPosition(const Expr& key,
                                                 const std::vector<NamedTerm>& items) {
  if (key.kind == Expr::Kind::kLiteral && key.value.family() == Family::kInteger) {
    const int64_t number = key.value.integer();
    // Positions count from 1 in SQL and from 0 here: with three columns, ORDER BY 3 gives 2, while
    // 0 and 4 are rejected.
    if (number >= 1 && number <= std::ssize(items)) return number - 1;
    Reject(Fail(Code::kInvalidOrderBy, "ORDER BY ", number, " names no column of the result."));
  }
  if (key.kind == Expr::Kind::kName && key.qualifier.name.empty()) {
    for (size_t i = 0; i < items.size(); ++i) {
      // A result name is tried before any column of the tables, and the first of several equal
      // names wins.
      if (SameName(items[i].name, key.name)) return i;
    }
  }
  return std::nullopt;
}

std::vector<bool> Translator::OrderedPositions(const std::vector<OrderItem>& order,
                                               const std::vector<NamedTerm>& items) {
  std::vector<bool> ordered(items.size());
  for (const OrderItem& key : order) {
    // Keys that are no result column mark nothing. A wrong number is rejected once more here, but
    // the first failure stays.
    if (const std::optional<size_t> position = ResultPosition(key.expr, items)) {
      ordered[*position] = true;
    }
  }
  return ordered;
}

std::string Translator::OrderBy(const std::vector<OrderItem>& order,
                                const std::vector<NamedTerm>& items, bool only_results) {
  std::string sql;
  for (const OrderItem& key : order) {
    sql += sql.empty() ? " ORDER BY " : ",";
    if (const std::optional<size_t> position = ResultPosition(key.expr, items)) {
      // A result column is written as its number, which SQLite reads as a position: for the second
      // column, descending, the text is "ORDER BY 2 DESC".
      sql += std::to_string(*position + 1);
    } else if (only_results) {
      Reject(Fail(Code::kInvalidOrderBy, "Here ORDER BY can only name columns of the result."));
    } else {
      sql += Collated(Translate(key.expr));
    }
    if (key.descending) sql += " DESC";
  }
  return sql;
}

std::string Translator::Limit(const std::optional<Expr>& limit, const std::optional<Expr>& offset) {
  if (!limit) return {};
  // To SQLite, a negative limit is none, and a NULL an error.
  const auto count = [&](const Expr& expr) {
    // A limit of 10 stays 10, while -5 and NULL both become 0 and so give no rows.
    return Concat("max(0,ifnull(", Coerce(Translate(expr), Type::Of(Domain::kBigInt)).sql, ",0))");
  };
  // Without a scope the counts cannot name columns of the query, as they are evaluated once and
  // not for each row.
  Scope* const outer = std::exchange(scope_, nullptr);
  std::string sql = " LIMIT " + count(*limit);
  if (offset) sql += " OFFSET " + count(*offset);
  scope_ = outer;
  return sql;
}

}  // namespace dbserver
