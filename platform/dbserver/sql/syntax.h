// The trees that the parser makes of expressions and queries. Names in them are not looked up yet.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbserver/types/value.h"

namespace dbserver {

struct Query;
struct OrderItem;

struct QualifiedName {
  std::string owner;  // empty if none was given
  std::string name;

  std::string ToText() const { return owner.empty() ? name : owner + '.' + name; }
};

struct Expr {
  enum class Kind : uint8_t {
    kLiteral,  // value
    kMarker,   // marker
    kName,     // [qualifier.]name: a column, an alias or a variable
    kStar,     // [qualifier.]*
    kDefault,  // the word DEFAULT in place of a column's value
    kCall,     // name(args), with `distinct` and `order` for an aggregate. Arithmetic, "||", LIKE,
               // CURRENT TIMESTAMP and @@version are calls too.
    kCast,     // args[0] as type
    kCompare,  // args[0] name args[1]
    kAnd,      // all of args
    kOr,       // any of args
    kNot,      // args[0]
    kIsNull,   // args[0]
    kBetween,  // args[0] between args[1] and args[2]
    kInList,   // args[0] in the other args
    kInQuery,  // args[0] in query
    kExists,   // query
    kScalar,   // the one value of query
    kIf,       // if args[0] then args[1] else args[2]; NULL if the condition is unknown
    kCase,     // pairs of condition and result, then the result of ELSE
    kSwitch,   // a value, pairs of comparand and result, then the result of ELSE
  };

  Kind kind = Kind::kLiteral;
  bool distinct = false;
  uint32_t marker = 0;
  Type type;
  Value value;
  std::string name;
  QualifiedName qualifier;
  std::vector<Expr> args;
  std::vector<OrderItem> order;
  std::shared_ptr<const Query> query;
};

struct OrderItem {
  Expr expr;
  bool descending = false;
};

// One argument of a procedure call.
struct Argument {
  std::string name;  // empty if it is given by position
  Expr value;
};

struct TableExpr {
  enum class Kind : uint8_t { kTable, kProcedure, kDerived, kJoin };
  enum class Join : uint8_t { kInner, kLeft, kRight, kFull, kCross };
  // Where a join takes its condition from, besides ON.
  enum class Link : uint8_t { kOnOnly, kForeignKey, kNatural };

  Kind kind = Kind::kTable;
  QualifiedName name;
  std::string alias;
  std::vector<Argument> arguments;
  std::shared_ptr<const Query> query;
  std::vector<std::string> column_names;

  Join join = Join::kInner;
  Link link = Link::kOnOnly;
  std::vector<TableExpr> sides;
  std::optional<Expr> on;
};

struct SelectItem {
  Expr expr;
  std::string alias;
  std::string text;  // as written: the name of a result column that has no other
};

struct Select {
  std::string set_operator;  // "UNION", "UNION ALL", ... that joins it to the selects before it
  bool distinct = false;
  std::vector<SelectItem> items;
  std::vector<TableExpr> from;
  std::optional<Expr> where;
  std::vector<Expr> group_by;
  std::optional<Expr> having;
};

struct Query {
  std::vector<Select> selects;
  std::vector<OrderItem> order;
  std::optional<Expr> limit;
  std::optional<Expr> offset;
  std::vector<Expr> into;  // the variables of SELECT ... INTO
};

}  // namespace dbserver
