// The FROM clause: tables, views, procedures and joins.
#include <algorithm>

#include "dbserver/engine/procedure.h"
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/query/execution.h"
#include "dbserver/query/translator.h"
#include "dbserver/rows/memory_store.h"
#include "dbserver/rows/physical_schema.h"
#include "dbserver/sql/parser.h"
#include "dbserver/values/text_rules.h"

namespace dbserver {
namespace {

using JoinKind = TableExpr::Join;

// View compares this with view_depth_ before it expands a view. The first view is expanded at
// depth 0, so a chain of 16 views passes and the 17th is rejected. The limit also ends the
// recursion of a view that leads back to itself.
constexpr unsigned kMaxViewDepth = 16;

// The words carry their own spaces, because Join puts them straight between the texts of its two
// sides.
std::string_view JoinWords(JoinKind kind) {
  switch (kind) {
    case JoinKind::kLeft:
      return " LEFT JOIN ";
    case JoinKind::kRight:
      return " RIGHT JOIN ";
    case JoinKind::kFull:
      return " FULL JOIN ";
    default:
      return " JOIN ";  // not CROSS JOIN, which would fix SQLite's order of loops
  }
}

// To SQLite a comma is a join like any other, which matters only when rows of the right are kept.
bool KeepsRightRows(const TableExpr& table) {
  // Only the left side is followed, because Join writes a left side bare but puts a right side
  // that is itself a join in parentheses. In "a RIGHT JOIN b JOIN c" the outer join is plain, yet
  // the RIGHT JOIN is still exposed to whatever a comma puts before it.
  return table.kind == TableExpr::Kind::kJoin &&
         (table.join == JoinKind::kRight || table.join == JoinKind::kFull ||
          KeepsRightRows(table.sides.front()));
}

// An outer join fills the columns of the side without a match with NULL, so they become nullable
// whatever their tables declare. The range is half open: `end` itself is not touched.
void MakeNullable(std::deque<Source>& sources, size_t first, size_t end) {
  for (size_t i = first; i < end; ++i) {
    for (NamedTerm& column : sources[i].columns) column.term.nullable = true;
  }
}

// The column of a source that passes on a stored column, or null.
const Term* Exposed(const Source& source, ObjectId table_id, uint32_t column_id) {
  for (const auto& [name, term] : source.columns) {
    const Origin& origin = term.origin;
    // Columns are matched by id and not by name, so a view or derived table may rename a column
    // and still take part in a key join. A computed column has no origin table and never matches.
    if (origin.table && origin.table->id == table_id &&
        origin.table->columns[origin.position].id == column_id) {
      return &term;
    }
  }
  return nullptr;
}

// One way to join two sources along a foreign key. KeyCondition collects these from both
// directions and needs exactly one to remain.
struct KeyLink {
  // The foreign column comes first in each pair and the primary one second.
  std::vector<std::pair<Term, Term>> equalities;
  bool preferred = false;  // the key's role is the correlation name of the table it points to
};

// Adds a link for each foreign key that leads from columns of `child` to columns of `parent`.
void FindKeyLinks(const Source& child, const Source& parent, std::vector<KeyLink>& links) {
  // The columns of one source may come from several tables, as with a derived table over a join.
  // Each table's keys are searched once, or the same link would be found twice and the join would
  // look ambiguous.
  std::vector<const TableDef*> seen;
  for (const NamedTerm& column : child.columns) {
    const TableDef* table = column.term.origin.table.get();
    if (table == nullptr || std::ranges::find(seen, table) != seen.end()) continue;
    seen.push_back(table);
    for (const ForeignKeyDef& key : table->foreign_keys) {
      KeyLink link{.preferred = SameName(key.name, parent.correlation)};
      const IndexDef& index = *table->FindIndex(key.foreign_index_id);
      // Part i of the key's index belongs to entry i of primary_column_ids, so both lists are
      // walked with one counter.
      for (size_t i = 0; i < index.parts.size(); ++i) {
        const Term* foreign = Exposed(child, table->id, index.parts[i].column_id);
        const Term* primary = Exposed(parent, key.primary_table_id, key.primary_column_ids[i]);
        if (foreign != nullptr && primary != nullptr)
          link.equalities.emplace_back(*foreign, *primary);
      }
      // A key counts only when both sides expose all its columns. If a view leaves out one column
      // of a two-column key, there is one equality for two parts and the link is dropped.
      if (link.equalities.size() == index.parts.size()) links.push_back(std::move(link));
    }
  }
}

// Calls a procedure and gives its first result set. `given` has the position of each argument.
Result<std::vector<SourceRow>> RowsOfCall(Frame& frame, const Procedure& procedure,
                                          const std::vector<Column>& columns,
                                          const std::vector<size_t>& given, Row& values) {
  std::vector<std::optional<Value>> arguments(procedure.parameters.size());
  // With `given` {0, 2}, the two values go to parameters 0 and 2, and parameter 1 stays empty as
  // one that was not given. The second test is needed because the procedure is looked up again at
  // each run and may by then have fewer parameters.
  for (size_t i = 0; i < given.size() && given[i] < arguments.size(); ++i) {
    arguments[given[i]] = std::move(values[i]);
  }
  std::vector<ResultSet> results;
  TRY(frame.session.Atomically(
      [&] { return CallProcedure(frame, procedure, std::move(arguments), &results).status(); }));

  std::vector<SourceRow> rows;
  // A call that ends without a result set counts as an empty table and not as a failure.
  if (results.empty()) return rows;
  // `columns` was described when the query was translated, and the loop below indexes each row by
  // it, so a differing width has to stop here.
  if (results.front().columns.size() != columns.size()) {
    return Fail(Code::kWrongValueCount, "Procedure '", procedure.name.name,
                "' gave another number of columns than expected.");
  }
  for (Row& row : TRY(results.front().rows->ReadAll())) {
    for (size_t c = 0; c < columns.size(); ++c) {
      // The surrounding query was translated with the described types, so the values are brought
      // to those domains whatever the procedure really gave.
      TRY(frame.session.caster().ToDomain(row[c], columns[c].type.domain));
    }
    // The number of a row is the count of rows before it, so numbering starts at 0.
    rows.push_back({std::ssize(rows), std::make_shared<const Row>(std::move(row))});
  }
  return rows;
}

}  // namespace

// Each FromItem call also appends to the sources of scope_, so they stand there in the order in
// which the clause lists them.
std::string Translator::From(const std::vector<TableExpr>& tables) {
  std::string sql;
  for (const TableExpr& table : tables) {
    const bool first = &table == &tables.front();
    const std::string item = FromItem(table);
    // The first item has nothing before it that a RIGHT or FULL JOIN could take in, so it needs no
    // parentheses.
    sql += first ? item : KeepsRightRows(table) ? Concat(",(", item, ')') : ',' + item;
  }
  return sql;
}

std::string Translator::FromItem(const TableExpr& table) {
  // After a failure nothing more is translated and no source is added. The empty text does no
  // harm, since Finish reports the status before the SQL is used.
  if (!ok()) return {};
  return table.kind == TableExpr::Kind::kJoin ? Join(table) : NamedSource(table);
}

std::string Translator::Join(const TableExpr& join) {
  std::deque<Source>& sources = scope_->sources;
  const size_t left = sources.size();
  std::string sql = FromItem(join.sides.front());
  // This must be read between the two FromItem calls, as it marks where the sources of the right
  // side begin. If one source was there before, "a JOIN b" gives left 1, right 2 and a final size
  // of 3.
  const size_t right = sources.size();
  const std::string right_sql = FromItem(join.sides.back());
  sql += JoinWords(join.join);
  sql += join.sides.back().kind == TableExpr::Kind::kJoin ? Concat('(', right_sql, ')') : right_sql;

  std::string condition;
  // The conditions come after both sides are translated, because they look up columns in the
  // sources of both. An ON condition is added to a key or natural condition and does not replace
  // it.
  if (join.link == TableExpr::Link::kForeignKey) condition = KeyCondition(left, right);
  if (join.link == TableExpr::Link::kNatural) condition = NaturalCondition(left, right);
  if (join.on) condition += (condition.empty() ? "" : " AND ") + Condition(*join.on);
  if (!condition.empty()) sql += " ON " + condition;

  const bool full = join.join == JoinKind::kFull;
  // This follows the translation of the condition, which therefore still sees the columns as
  // nullable or not as they are within their own side.
  if (full || join.join == JoinKind::kRight) MakeNullable(sources, left, right);
  if (full || join.join == JoinKind::kLeft) MakeNullable(sources, right, sources.size());
  return sql;
}

// The join's left side has the sources from `left` on, and its right side those from `right` on.
std::string Translator::KeyCondition(size_t left, size_t right) {
  // The indexes right - 1 and right used below are valid only while nothing has failed, since
  // FromItem adds no source after a failure.
  if (!ok()) return {};
  const std::deque<Source>& sources = scope_->sources;
  std::vector<KeyLink> links;
  for (size_t a = left; a < right; ++a) {
    // Either side may hold the foreign key, so each pair of sources is searched in both
    // directions.
    for (size_t b = right; b < sources.size(); ++b) {
      FindKeyLinks(sources[a], sources[b], links);
      FindKeyLinks(sources[b], sources[a], links);
    }
  }
  // A role name settles the choice between several keys. If a table has keys named "billing" and
  // "shipping" to the same parent, and the parent appears as "billing", only the first remains.
  if (std::ranges::any_of(links, &KeyLink::preferred)) {
    std::erase_if(links, [](const KeyLink& link) { return !link.preferred; });
  }
  if (links.size() != 1) {
    Reject(Fail(links.empty() ? Code::kCannotJoin : Code::kAmbiguousJoin,
                links.empty() ? "No foreign key" : "More than one foreign key", " joins '",
                sources[right - 1].correlation, "' and '", sources[right].correlation, "'."));
    return {};
  }
  std::string sql;
  for (const auto& [foreign, primary] : links.front().equalities) {
    sql += (sql.empty() ? "" : " AND ") + Compare(foreign, "=", primary).sql;
  }
  return sql;
}

std::string Translator::NaturalCondition(size_t left, size_t right) {
  if (!ok()) return {};
  const std::deque<Source>& sources = scope_->sources;
  const auto columns_of = [&](size_t first, size_t end) {
    std::vector<NamedTerm> columns;
    for (size_t i = first; i < end; ++i) {
      columns.insert(columns.end(), sources[i].columns.begin(), sources[i].columns.end());
    }
    return columns;
  };
  const std::vector<NamedTerm> right_columns = columns_of(right, sources.size());
  std::string sql;
  // Every left column is compared with every right one. If two sources on the left have an "id"
  // and the right has one, the condition gets two equalities.
  for (const NamedTerm& a : columns_of(left, right)) {
    for (const NamedTerm& b : right_columns) {
      if (!SameName(a.name, b.name)) continue;
      sql += (sql.empty() ? "" : " AND ") + Compare(a.term, "=", b.term).sql;
    }
  }
  if (sql.empty()) {
    Reject(Fail(Code::kCannotJoin, '\'', sources[right - 1].correlation, "' and '",
                sources[right].correlation, "' have no column name in common."));
  }
  return sql;
}

std::string Translator::NamedSource(const TableExpr& table) {
  // The alias is s0, s1 and so on, counted over nested queries too, so the SQL never depends on
  // the names the user chose. Those live on in `correlation`, by which sources are told apart.
  const std::string alias = Concat('s', source_count_++);
  Source source{.correlation = table.alias.empty() ? table.name.name : table.alias};
  std::string sql;
  if (table.kind == TableExpr::Kind::kDerived) {
    sql = Derived(*table.query, table.column_names, alias, source);
  } else if (table.kind == TableExpr::Kind::kProcedure) {
    sql = ProcedureRows(table, alias, source);
  } else if (const TableDefPtr found = Take(session_.catalog().GetTable(table.name, user_))) {
    // Within a view user_ is the view's owner, so the tables below a view are checked against the
    // owner's rights and the view itself against those of whoever uses it.
    if (!in_search_) Reject(session_.catalog().Require(user_, Privilege::kSelect, *found));
    // With the owner noted, tables of the same name but different owners can stand side by side
    // without an alias.
    if (table.alias.empty()) source.owner = found->owner;
    sql = found->kind == TableKind::kView ? View(*found, alias, source)
                                          : StoredTable(found, alias, source);
  }

  // The new source is added only after this loop, or it would clash with itself. Sources without a
  // name are exempt.
  for (const Source& other : scope_->sources) {
    if (!source.correlation.empty() && SameName(other.correlation, source.correlation) &&
        SameName(other.owner, source.owner)) {
      Reject(Fail(Code::kCorrelationNotUnique, "The FROM clause has two tables called '",
                  source.correlation, "'."));
    }
  }
  scope_->sources.push_back(std::move(source));
  return Concat(sql, " AS ", alias);
}

std::string Translator::StoredTable(const TableDefPtr& table, const std::string& alias,
                                    Source& source) {
  const bool temporary = table->kind == TableKind::kTemporary;
  source.table = table;
  source.row_id = alias + ".rowid";
  source.columns.reserve(table->columns.size());
  for (size_t i = 0; i < table->columns.size(); ++i) {
    const ColumnDef& column = table->columns[i];
    // A temporary table is read through row_source, whose columns are v0, v1 and so on by
    // position, while a stored one has physical names. The origin is what key joins and updatable
    // results later trace a column by.
    source.columns.push_back(
        {column.name,
         {.sql = Concat(alias, '.', temporary ? Concat('v', i) : PhysicalName(column)),
          .type = column.type,
          .nullable = column.nullable,
          .collated = !temporary,
          .origin = {table, i}}});
  }
  if (!temporary) {
    if (!table->in_catalog()) plan_.tables.push_back(table->id);
    return PhysicalName(*table);
  }
  // A plan can outlive the table, and must not keep its rows alive.
  const std::weak_ptr<MemoryStore> store = session_.tables().FindTemporary(table->name)->store;
  // The closure runs when the plan does. If the store is gone by then, the source has no rows.
  const auto produce = [store](Frame&, Row&) -> Result<std::vector<SourceRow>> {
    const std::shared_ptr<MemoryStore> rows = store.lock();
    return rows ? rows->Snapshot() : std::vector<SourceRow>();
  };
  return Concat("row_source(", AddSlot(SourceSlot{{}, produce}), ')');
}

std::string Translator::View(const TableDef& view, const std::string& alias, Source& source) {
  Parser parser(view.view_text, session_.engine().registry(), session_.text().lead_bytes());
  parser.Expect("create view");
  const ViewSyntax syntax = ParseView(parser);
  // Reject with a status that is no failure changes nothing, so the parser's status can be passed
  // on untested.
  Reject(parser.status());
  if (view_depth_ >= kMaxViewDepth) {
    Reject(Fail(Code::kNestingTooDeep, "View '", view.name, "' is built on too many views."));
  }
  if (!ok()) return {};

  // Without a scope the view's query cannot see names of the query that uses it, and with the
  // owner as user_ its tables are looked up and checked as the owner's. Both are put back below,
  // before NamedSource goes on with the outer scope.
  Scope* const outer = std::exchange(scope_, nullptr);
  const UserId user = std::exchange(user_, view.owner_id);
  ++view_depth_;
  std::string sql = Derived(*syntax.query, syntax.column_names, alias, source);
  // The depth counts only views nested in one another, so views side by side do not add up.
  --view_depth_;
  user_ = user;
  scope_ = outer;
  return sql;
}

std::string Translator::Derived(const Query& query, const std::vector<std::string>& column_names,
                                const std::string& alias, Source& source) {
  // It sees the queries around its own, but not its neighbours in the FROM clause.
  Scope* const own = std::exchange(scope_, scope_ != nullptr ? scope_->outer : nullptr);
  TranslatedQuery derived = Subquery(query);
  scope_ = own;
  // An empty list means that the query's own names are kept. If the subquery failed, it may have
  // no columns and end up here, but Reject keeps the earlier failure.
  if (!column_names.empty() && column_names.size() != derived.columns.size()) {
    Reject(Fail(Code::kViewColumnCount, "The column list of '", source.correlation,
                "' does not match its query."));
    return {};
  }
  for (size_t i = 0; i < derived.columns.size(); ++i) {
    const auto& [name, term] = derived.columns[i];
    // SelectList labels the columns of a query e0, e1 and so on. With the alias s3 and the column
    // list (a, b), the name a stands for s3.e0 and b for s3.e1.
    source.columns.push_back({column_names.empty() ? name : column_names[i],
                              {.sql = Concat(alias, ".e", i),
                               .type = term.type,
                               .nullable = term.nullable,
                               .collated = true,
                               .origin = term.origin}});
  }
  return Concat('(', derived.sql, ')');
}

std::string Translator::ProcedureRows(const TableExpr& call, const std::string& alias,
                                      Source& source) {
  const auto procedure = Take(session_.catalog().GetProcedure(call.name, user_));
  if (!procedure) return {};
  const std::vector<Column> columns = Take(DescribeResult(session_, *procedure));
  const std::vector<const Expr*> arguments = Take(MatchArguments(*procedure, call.arguments));
  if (columns.empty()) {
    Reject(Fail(Code::kInvalidExpression, "Procedure '", call.name.name, "' has no result set."));
  }
  if (call.arguments.size() > kMaxSourceArguments || columns.size() > kMaxSourceColumns) {
    Reject(Fail(Code::kTooComplex, "Procedure '", call.name.name,
                "' has too many arguments or columns for a FROM clause."));
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    // These columns get no origin, so a procedure's rows cannot take part in a key join.
    source.columns.push_back({columns[i].name, {Concat(alias, ".v", i), columns[i].type}});
  }

  SourceSlot slot;
  std::vector<size_t> given;
  std::string sql;
  for (size_t i = 0; i < arguments.size(); ++i) {
    // A null entry is a parameter without an argument. It is left out of the SQL, and `given`
    // remembers which positions remain.
    if (arguments[i] == nullptr) continue;
    const Term term = Translate(*arguments[i]);
    // `given`, argument_types and the SQL grow together, so that value k at run time belongs to
    // parameter given[k].
    given.push_back(i);
    slot.argument_types.push_back(term.type);
    sql += ',' + term.sql;
  }
  // By name: a procedure owns its plans, and may be the one that is called here.
  slot.produce = [name = call.name, user = user_, columns, given](
                     Frame& frame, Row& values) -> Result<std::vector<SourceRow>> {
    // The call runs as the user the query was translated for, which inside a view is the view's
    // owner, and not as the user of the running frame.
    Frame caller(frame.session, user);
    const auto called = TRY(frame.session.catalog().GetProcedure(name, user));
    return RowsOfCall(caller, *called, columns, given, values);
  };
  // The slot's placeholder comes first and the arguments follow, as in "row_source(?2,s0.a,s0.b)".
  return Concat("row_source(", AddSlot(std::move(slot)), sql, ')');
}

}  // namespace dbserver
