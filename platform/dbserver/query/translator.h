// The translator's inside, shared by translate_*.cpp.
//
// Like the parser it keeps its first error and goes on with empty pieces, whose SQL is never run.
#pragma once

#include <deque>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "dbserver/query/translate.h"

namespace dbserver {

// The stored column whose values a term passes on unchanged. Key joins follow it through views.
struct Origin {
  TableDefPtr table;
  size_t position = 0;
};

// A translated expression. Its SQL binds as tightly as a name does.
struct Term {
  std::string sql = "NULL";
  Type type;
  bool nullable = true;
  bool collated = false;           // SQLite knows its collation without being told
  bool fixed = false;              // a literal, a marker or a variable
  std::optional<size_t> constant;  // the slot of a literal
  Origin origin;
};

struct NamedTerm {
  std::string name;
  Term term;
};

// One entry of a FROM clause.
struct Source {
  std::string correlation;
  std::string owner;  // empty under a correlation name
  std::vector<NamedTerm> columns;
  TableDefPtr table;  // null unless its rows have ids
  std::string row_id;
};

// The names that one SELECT brings in.
struct Scope {
  Scope* outer = nullptr;
  std::deque<Source> sources;
  std::span<const SelectItem> items;           // whose aliases may be used
  std::vector<const SelectItem*> being_named;  // an alias cannot mean itself

  bool aggregates_allowed = false;
  bool has_aggregate = false;
  std::vector<const Expr*> group_exprs;
  std::vector<std::string> group_sqls;
  unsigned sheltered = 0;    // inside an aggregate or a grouped expression
  std::string loose_column;  // one that was used outside both
};

// The leaves and the height of a call tree.
struct CallTreeShape {
  size_t leaves = 0;
  size_t height = 1;
};

struct TranslatedQuery {
  std::string sql;  // its columns are named e0, e1, and so on
  std::vector<NamedTerm> columns;
  bool at_most_one_row = false;
  std::optional<ResultBase> base;
  std::vector<PieceColumn> piece_columns;
};

class Translator {
 public:
  explicit Translator(Frame& frame);

  Result<Plan> PlanQuery(const Query& query, bool want_base);
  Result<Plan> PlanSearch(const RowSearch& search);

 private:
  struct SelectParts {
    std::vector<NamedTerm> items;
    std::string clauses;  // from FROM on
    bool aggregated = false;
    bool listed_aggregate = false;
    std::optional<std::string> having;  // unless it is in `clauses`
  };

  // Makes a scope the innermost for as long as it lives.
  class EnteredScope : public Scope {
   public:
    explicit EnteredScope(Translator& translator);
    ~EnteredScope();

   private:
    Translator& translator_;
  };

  bool ok() const { return status_.ok(); }
  // Gives an empty term, for the caller to return.
  Term Reject(Status failure);
  template <typename T>
  T Take(Result<T> result) {
    if (result.ok()) return result.Take();
    Reject(result.status());
    return T();
  }
  std::string AddSlot(Slot slot);
  Result<Plan> Finish(TranslatedQuery query);

  // translate_query.cpp
  TranslatedQuery Subquery(const Query& query, bool want_base = false);
  TranslatedQuery SimpleQuery(const Query& query, bool want_base);
  TranslatedQuery CompoundQuery(const Query& query);
  SelectParts TranslateSelect(const Select& select);
  std::string GroupBy(const Select& select);
  void FormOneGroup(const Select& select, SelectParts& parts, std::string& order);
  void ExpandStar(const Expr& star, std::vector<NamedTerm>& items);
  void CheckGrouping(const Select& select);
  std::optional<size_t> ResultPosition(const Expr& key, const std::vector<NamedTerm>& items);
  // For each item, whether ORDER BY names it by its position or its name.
  std::vector<bool> OrderedPositions(const std::vector<OrderItem>& order,
                                     const std::vector<NamedTerm>& items);
  std::string OrderBy(const std::vector<OrderItem>& order, const std::vector<NamedTerm>& items,
                      bool only_results);
  std::string Limit(const std::optional<Expr>& limit, const std::optional<Expr>& offset);

  // translate_from.cpp
  std::string From(const std::vector<TableExpr>& tables);
  std::string FromItem(const TableExpr& table);
  std::string Join(const TableExpr& join);
  std::string KeyCondition(size_t left, size_t right);
  std::string NaturalCondition(size_t left, size_t right);
  std::string NamedSource(const TableExpr& table);
  std::string StoredTable(const TableDefPtr& table, const std::string& alias, Source& source);
  std::string View(const TableDef& view, const std::string& alias, Source& source);
  std::string Derived(const Query& query, const std::vector<std::string>& column_names,
                      const std::string& alias, Source& source);
  std::string ProcedureRows(const TableExpr& call, const std::string& alias, Source& source);

  // translate_expression.cpp
  bool IsGroupKey(const Expr& expr) const;
  Term Translate(const Expr& expr);
  Term TranslateNode(const Expr& expr);
  std::vector<Term> TranslateAll(std::span<const Expr> exprs);
  std::string Condition(const Expr& expr);
  Term Negation(const Expr& expr);
  Term Constant(Value value);
  Term Marker(const Expr& marker);
  Term Name(const Expr& name);
  std::optional<Term> ColumnIn(Scope& scope, const Expr& name);
  std::optional<Term> AliasIn(Scope& scope, const Expr& name);
  Term Compare(Term left, std::string_view comparison, Term right);
  Term Junction(const Expr& expr);
  Term Range(const Expr& expr);
  Term WithSubquery(const Expr& expr);
  Term Choice(const Expr& expr);

  // translate_call.cpp
  // A call of a scalar function of the registry, which may be made a step of a call tree.
  bool IsPlainCall(const Expr& expr) const;
  Term Call(const Expr& call);
  Term Aggregate(const Expr& call);
  Term Fold(FoldSlot fold, const std::vector<Term>& arguments);
  Term NullHandling(const Expr& call);
  Term Apply(std::shared_ptr<const Function> function, std::vector<Term> arguments,
             bool raw_result = false);
  Term Convert(Term term, Function conversion, bool raw_result = false);
  Term Cast(Term term, const Type& type);
  Term Coerce(Term term, const Type& type);
  Term CoerceComparand(Term term, const Type& type);
  // Brings terms to their common type, and gives it.
  Type Merge(std::span<Term> terms);
  // Makes each of `others` comparable with `anchor`, leaving that as it is if possible, since it
  // may have an index.
  void Align(Term& anchor, std::span<Term> others);

  // translate_call_tree.cpp
  struct CallTreeParts;
  using CallTreeCuts = std::unordered_set<const Expr*>;
  // Whether plain calls go `levels` deep from this one.
  bool NestsCalls(const Expr& call, size_t levels) const;
  Term CallTree(const Expr& root);
  CallTreeShape PlanCallTree(const Expr& call, CallTreeCuts& cuts) const;
  int AddToCallTree(const Expr& expr, const CallTreeCuts& cuts, CallTreeParts& tree);

  Frame& frame_;
  Session& session_;
  UserId user_;  // inside a view, its owner
  unsigned view_depth_ = 0;
  unsigned depth_ = 0;
  Scope* scope_ = nullptr;
  unsigned source_count_ = 0;
  bool in_search_ = false;
  Plan plan_;
  Status status_;
};

// The term's SQL, such that SQLite compares it by its type's rules.
std::string Collated(const Term& term);
// The terms' SQL, separated by commas.
std::string SqlList(std::span<const Term> terms);
// Notes the use of a column in the scope that has it.
void NoteColumnUse(Scope& scope, const NamedTerm& column);
// Whether the correlation or table name of a column reference means this source.
bool Designates(const QualifiedName& qualifier, const Source& source);

}  // namespace dbserver
