// Names, conditions and the expressions that choose between values.
#include <algorithm>

#include "dbserver/engine/session.h"
#include "dbserver/query/stored_form.h"
#include "dbserver/query/translator.h"
#include "dbserver/sql/tokenizer.h"
#include "dbserver/values/compare.h"

namespace dbserver {
namespace {

using Kind = Expr::Kind;

// The parser bounds the depth of one expression, but aliases and views put several inside each
// other, and may repeat them.
constexpr unsigned kMaxDepth = 400;
constexpr size_t kMaxSqlLength = size_t{16} << 20;

Term Truth(std::string sql) { return {std::move(sql), Type::Of(Domain::kBit)}; }

// A condition in parentheses, such as a comparison.
bool IsCondition(const Term& term) {
  return term.type.domain == Domain::kBit && term.sql.starts_with('(');
}

std::string_view Mirrored(std::string_view comparison) {
  constexpr std::pair<std::string_view, std::string_view> kMirrors[] = {
      {"<", ">"}, {">", "<"}, {"<=", ">="}, {">=", "<="}};
  for (const auto& [from, to] : kMirrors) {
    if (comparison == from) return to;
  }
  return comparison;
}

// The operands of a run of ANDs, or of ORs, in parentheses or not. One that is a key of the
// grouping stays whole, as it stands for its value in the group.
template <typename IsKey>
void CollectJunction(const Expr& expr, Kind kind, const IsKey& is_key,
                     std::vector<const Expr*>& operands) {
  for (const Expr& operand : expr.args) {
    if (operand.kind == kind && !is_key(operand)) {
      CollectJunction(operand, kind, is_key, operands);
    } else {
      operands.push_back(&operand);
    }
  }
}

bool SameExpr(const Expr& a, const Expr& b) {
  return a.kind == b.kind && SameName(a.name, b.name) &&
         SameName(a.qualifier.name, b.qualifier.name) && a.value == b.value && a.type == b.type &&
         a.marker == b.marker && a.query == b.query && std::ranges::equal(a.args, b.args, SameExpr);
}

}  // namespace

std::string Collated(const Term& term) {
  return term.collated ? term.sql : Concat(term.sql, CollateClause(term.type.family()));
}

std::string SqlList(std::span<const Term> terms) {
  std::string sql;
  for (const Term& term : terms) sql += (sql.empty() ? "" : ",") + term.sql;
  return sql;
}

void NoteColumnUse(Scope& scope, const NamedTerm& column) {
  if (scope.aggregates_allowed && scope.sheltered == 0 &&
      std::ranges::find(scope.group_sqls, column.term.sql) == scope.group_sqls.end()) {
    scope.loose_column = column.name;
  }
}

bool Designates(const QualifiedName& qualifier, const Source& source) {
  return qualifier.name.empty() ||
         (SameName(qualifier.name, source.correlation) &&
          (qualifier.owner.empty() || SameName(qualifier.owner, source.owner)));
}

bool Translator::IsGroupKey(const Expr& expr) const {
  return scope_ != nullptr && std::ranges::any_of(scope_->group_exprs, [&](const Expr* key) {
           return SameExpr(expr, *key);
         });
}

Term Translator::Translate(const Expr& expr) {
  if (!ok()) return {};
  Scope* const scope = scope_;
  const bool grouped = IsGroupKey(expr);
  if (grouped) ++scope->sheltered;
  const bool too_deep = ++depth_ > kMaxDepth;
  Term term = too_deep ? Term() : TranslateNode(expr);
  --depth_;
  if (grouped) --scope->sheltered;
  if (too_deep || term.sql.size() > kMaxSqlLength) {
    return Reject(Fail(Code::kTooComplex, "The statement is too complex."));
  }
  return term;
}

Term Translator::TranslateNode(const Expr& expr) {
  switch (expr.kind) {
    case Kind::kLiteral:
      return Constant(expr.value);
    case Kind::kMarker:
      return Marker(expr);
    case Kind::kName:
      return Name(expr);
    case Kind::kCall:
      return Call(expr);
    case Kind::kCast:
      return Cast(Translate(expr.args[0]), expr.type);
    case Kind::kCompare: {
      std::vector<Term> sides = TranslateAll(expr.args);
      return Compare(std::move(sides[0]), expr.name, std::move(sides[1]));
    }
    case Kind::kAnd:
    case Kind::kOr:
      return Junction(expr);
    case Kind::kNot:
      return Negation(expr);
    case Kind::kIsNull:
      return Truth(Concat('(', Translate(expr.args[0]).sql, " IS NULL)"));
    case Kind::kBetween:
    case Kind::kInList:
      return Range(expr);
    case Kind::kInQuery:
    case Kind::kExists:
    case Kind::kScalar:
      return WithSubquery(expr);
    case Kind::kIf:
    case Kind::kCase:
    case Kind::kSwitch:
      return Choice(expr);
    case Kind::kStar:
    case Kind::kDefault:
      break;
  }
  return Reject(Fail(Code::kSyntax, "Syntax error: ", expr.kind == Kind::kStar ? "*" : "DEFAULT",
                     " is not a value here."));
}

std::vector<Term> Translator::TranslateAll(std::span<const Expr> exprs) {
  std::vector<Term> terms;
  terms.reserve(exprs.size());
  for (const Expr& expr : exprs) terms.push_back(Translate(expr));
  return terms;
}

std::string Translator::Condition(const Expr& expr) {
  Term term = Translate(expr);
  if (term.type.family() != Family::kInteger && term.type.family() != Family::kUnknown) {
    Reject(Fail(Code::kSyntax, "Syntax error: a value of type ", term.type.ToSql(),
                " stands where a condition belongs."));
  }
  return std::move(term.sql);
}

// NOT NOT gives each truth value back, so no more than two of a row of them are needed. Each would
// take SQLite's parser a level deeper. A NOT that is a key of the grouping ends the row.
Term Translator::Negation(const Expr& expr) {
  const Expr* operand = &expr.args[0];
  bool odd = true;
  for (; operand->kind == Kind::kNot && !IsGroupKey(*operand); operand = &operand->args[0]) {
    odd = !odd;
  }
  const std::string condition = Condition(*operand);
  return Truth(odd ? Concat("(NOT ", condition, ')') : Concat("(NOT (NOT ", condition, "))"));
}

Term Translator::Constant(Value value) {
  Term term{.type = TypeOf(value), .nullable = value.is_null(), .fixed = true};
  term.constant = plan_.slots.size();
  term.sql = AddSlot(std::move(value));
  return term;
}

Term Translator::Marker(const Expr& marker) {
  const Value* value = Take(frame_.Input(marker.marker));
  if (value == nullptr) return {};
  const Type type = InputType(*value);
  return {.sql = AddSlot(InputSlot{marker, type}), .type = type, .fixed = true};
}

Term Translator::Name(const Expr& name) {
  for (Scope* scope = scope_; scope != nullptr; scope = scope->outer) {
    if (std::optional<Term> column = ColumnIn(*scope, name)) return std::move(*column);
    if (scope != scope_) continue;
    if (std::optional<Term> alias = AliasIn(*scope, name)) return std::move(*alias);
  }
  if (const VariableRef variable = view_depth_ == 0 ? frame_.FindVariable(name) : VariableRef()) {
    return {.sql = AddSlot(InputSlot{name, variable.type}), .type = variable.type, .fixed = true};
  }
  const std::string qualifier = name.qualifier.ToText();
  return Reject(Fail(Code::kColumnNotFound, "There is no column or variable '", qualifier,
                     qualifier.empty() ? "" : ".", name.name, "'."));
}

std::optional<Term> Translator::ColumnIn(Scope& scope, const Expr& name) {
  const NamedTerm* found = nullptr;
  for (const Source& source : scope.sources) {
    if (!Designates(name.qualifier, source)) continue;
    for (const NamedTerm& column : source.columns) {
      if (!SameName(column.name, name.name)) continue;
      if (found != nullptr) {
        return Reject(Fail(Code::kColumnAmbiguous, "More than one column is called '", name.name,
                           "'; name its table."));
      }
      found = &column;
    }
  }
  if (found == nullptr) return std::nullopt;
  NoteColumnUse(scope, *found);
  return found->term;
}

std::optional<Term> Translator::AliasIn(Scope& scope, const Expr& name) {
  if (!name.qualifier.name.empty()) return std::nullopt;
  for (const SelectItem& item : scope.items) {
    if (!SameName(item.alias, name.name) ||
        std::ranges::find(scope.being_named, &item) != scope.being_named.end()) {
      continue;
    }
    scope.being_named.push_back(&item);
    Term term = Translate(item.expr);
    scope.being_named.pop_back();
    return term;
  }
  return std::nullopt;
}

Term Translator::Compare(Term left, std::string_view comparison, Term right) {
  // SQLite's parser holds a comparison open while it reads the one on its right, and cannot hold
  // some thirty. So one inside another stands on the left.
  const bool inner_first = IsCondition(right) && !IsCondition(left);
  if (left.fixed && !right.fixed) {
    Align(right, {&left, 1});
  } else {
    Align(left, {&right, 1});
  }
  const std::string_view collation = CollateClause(left.type.family());
  if (inner_first) {
    return Truth(Concat('(', right.sql, collation, Mirrored(comparison), left.sql, ')'));
  }
  return Truth(Concat('(', left.sql, collation, comparison, right.sql, ')'));
}

// A junction within one of its kind is taken in, which keeps SQLite's parser from going deeper.
Term Translator::Junction(const Expr& expr) {
  std::vector<const Expr*> operands;
  CollectJunction(
      expr, expr.kind, [this](const Expr& operand) { return IsGroupKey(operand); }, operands);
  std::string sql;
  for (const Expr* operand : operands) {
    sql += sql.empty() ? "(" : expr.kind == Kind::kAnd ? " AND " : " OR ";
    sql += Condition(*operand);
  }
  return Truth(sql + ')');
}

Term Translator::Range(const Expr& expr) {
  // One value in a list is one comparison, which can take in others as such.
  if (expr.kind == Kind::kInList && expr.args.size() == 2) {
    return Compare(Translate(expr.args[0]), "=", Translate(expr.args[1]));
  }
  std::vector<Term> terms = TranslateAll(expr.args);
  const std::span<Term> others = std::span(terms).subspan(1);
  Align(terms.front(), others);
  const std::string subject = Collated(terms.front());
  if (expr.kind == Kind::kInList) return Truth(Concat('(', subject, " IN(", SqlList(others), "))"));
  return Truth(Concat('(', subject, " BETWEEN ", others[0].sql, " AND ", others[1].sql, ')'));
}

Term Translator::WithSubquery(const Expr& expr) {
  const TranslatedQuery query = Subquery(*expr.query);
  if (expr.kind == Kind::kExists) return Truth(Concat("EXISTS(", query.sql, ')'));
  if (query.columns.size() != 1) {
    return Reject(Fail(Code::kSubqueryColumnCount, "This subquery must have exactly one column."));
  }
  const Term column{"e0", query.columns.front().term.type};

  if (expr.kind == Kind::kScalar) {
    if (query.at_most_one_row) return {Concat('(', query.sql, ')'), column.type};
    // SQLite would take the first of several rows.
    const Term only =
        Fold({.kind = FoldSlot::Kind::kOnlyValue, .result_type = column.type}, {column});
    return {Concat("(SELECT ", only.sql, " FROM(", query.sql, "))"), column.type};
  }

  std::vector<Term> sides{Translate(expr.args[0]), column};
  Merge(sides);
  const std::string members = sides[1].sql == column.sql
                                  ? query.sql
                                  : Concat("SELECT ", sides[1].sql, " FROM(", query.sql, ')');
  return Truth(Concat('(', Collated(sides[0]), " IN(", members, "))"));
}

Term Translator::Choice(const Expr& expr) {
  const std::span<const Expr> args = expr.args;
  std::string sql = "CASE";
  std::vector<std::string> tests;
  std::vector<Term> results;
  if (expr.kind == Kind::kIf) {
    sql += " NOT " + Condition(args[0]);
    tests = {"0", "1"};
    results = TranslateAll(args.subspan(1));
  } else {
    const bool has_subject = expr.kind == Kind::kSwitch;
    std::vector<Term> comparands;
    for (size_t i = has_subject ? 1 : 0; i + 1 < args.size(); i += 2) {
      comparands.push_back(has_subject ? Translate(args[i]) : Truth(Condition(args[i])));
      results.push_back(Translate(args[i + 1]));
    }
    results.push_back(Translate(args.back()));
    if (has_subject) {
      Term subject = Translate(args[0]);
      Align(subject, comparands);
      sql += ' ' + Collated(subject);
    }
    for (Term& comparand : comparands) tests.push_back(std::move(comparand.sql));
  }

  const Type type = Merge(results);
  for (size_t i = 0; i < results.size(); ++i) {
    sql += (i < tests.size() ? Concat(" WHEN ", tests[i], " THEN ") : " ELSE ") + results[i].sql;
  }
  return {sql + " END", type};
}

}  // namespace dbserver
