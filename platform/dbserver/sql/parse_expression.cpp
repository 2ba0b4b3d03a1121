// The grammar of expressions and conditions.
#include <algorithm>
#include <array>

#include "dbserver/sql/parser.h"
#include "dbserver/values/number_text.h"

namespace dbserver {
namespace {

using Kind = Expr::Kind;

constexpr auto kComparisons =
    std::to_array<std::string_view>({"=", "<>", "!=", "<=", ">=", "<", ">"});
// From the weakest binding to the strongest. Concatenation is weaker than all.
constexpr auto kOperatorLevels = std::to_array<std::string_view>({"&|^", "+-", "*/%"});

template <typename... Args>
Expr Node(Kind kind, Args... args) {
  Expr expr;
  expr.kind = kind;
  (expr.args.push_back(std::move(args)), ...);
  return expr;
}

template <typename... Args>
Expr Named(Kind kind, std::string name, Args... args) {
  Expr expr = Node(kind, std::move(args)...);
  expr.name = std::move(name);
  return expr;
}

Expr WithQuery(Expr expr, std::shared_ptr<const Query> query) {
  expr.query = std::move(query);
  return expr;
}

Expr NegateIf(bool negate, Expr expr) {
  if (negate) return Node(Kind::kNot, std::move(expr));
  return expr;
}

// A string is as short a type as its length allows, so that a result is described as such.
Value StringLiteral(std::string bytes, Domain short_domain, Domain long_domain) {
  const Domain domain = bytes.size() > kMaxShortWidth ? long_domain : short_domain;
  return Value::Bytes(std::move(bytes), domain);
}

bool IsSymbol(const Token& token, std::string_view symbol) {
  return token.kind == Token::Kind::kSymbol && token.value == symbol;
}

bool IsLiteral(const Token& token) {
  switch (token.kind) {
    case Token::Kind::kNumber:
    case Token::Kind::kString:
    case Token::Kind::kNationalString:
    case Token::Kind::kBinary:
    case Token::Kind::kMarker:
      return true;
    default:
      return false;
  }
}

}  // namespace

Expr LiteralExpr(Value value) {
  Expr expr;
  expr.value = std::move(value);
  return expr;
}

Expr CallExpr(std::string name, Expr left, Expr right) {
  return Named(Kind::kCall, std::move(name), std::move(left), std::move(right));
}

Expr Parser::Expression() {
  const Nesting nesting(*this);
  // Most values of an INSERT are one token long.
  if (IsSymbol(Peek(1), ",") || IsSymbol(Peek(1), ")")) return Primary();
  // So is that of most SET statements. Nothing binds a literal that ends a statement to more.
  if (IsLiteral(Peek()) && (IsSymbol(Peek(1), ";") || Peek(1).kind == Token::Kind::kEnd)) {
    return Primary();
  }
  return Junction(Kind::kOr);
}

std::vector<Expr> Parser::Expressions() {
  std::vector<Expr> list;
  do {
    list.push_back(Expression());
  } while (Accept(","));
  return list;
}

Expr Parser::Junction(Kind kind) {
  const auto term = [&] { return kind == Kind::kOr ? Junction(Kind::kAnd) : Negation(); };
  const std::string_view word = kind == Kind::kOr ? "or" : "and";
  Expr first = term();
  if (!Sees(word)) return first;
  Expr junction = Node(kind, std::move(first));
  while (Accept(word)) junction.args.push_back(term());
  return junction;
}

Expr Parser::Negation() {
  if (!Accept("not")) return Predicate();
  const Nesting nesting(*this);
  return Node(Kind::kNot, Negation());
}

Expr Parser::Predicate() {
  Expr left = Operand();
  for (const std::string_view comparison : kComparisons) {
    if (Accept(comparison)) {
      return Named(Kind::kCompare, std::string(comparison), std::move(left), Operand());
    }
  }
  if (Accept("is")) {
    const bool negated = Accept("not");
    Expect("null");
    return NegateIf(negated, Node(Kind::kIsNull, std::move(left)));
  }
  const bool negated = Accept("not");
  if (Accept("in")) return NegateIf(negated, Membership(std::move(left)));
  if (Accept("between")) {
    Expr between = Node(Kind::kBetween, std::move(left), Operand());
    Expect("and");
    between.args.push_back(Operand());
    return NegateIf(negated, std::move(between));
  }
  if (Accept("like")) {
    Expr like = CallExpr("like", std::move(left), Operand());
    if (Accept("escape")) like.args.push_back(Operand());
    return NegateIf(negated, std::move(like));
  }
  if (negated) RejectHere();
  return left;
}

Expr Parser::Membership(Expr left) {
  Expect("(");
  Expr membership = Node(SeesQuery() ? Kind::kInQuery : Kind::kInList, std::move(left));
  if (membership.kind == Kind::kInQuery) {
    membership.query = Subquery();
  } else {
    for (Expr& item : Expressions()) membership.args.push_back(std::move(item));
  }
  Expect(")");
  return membership;
}

Expr Parser::Operand() {
  Expr first = Arithmetic(0);
  if (!Sees("||")) return first;
  Expr concatenation = Named(Kind::kCall, "string", std::move(first));
  while (Accept("||")) concatenation.args.push_back(Arithmetic(0));
  return concatenation;
}

Expr Parser::Arithmetic(size_t level) {
  if (level == kOperatorLevels.size()) return Unary();
  const auto sees_operator = [&] {
    return Peek().kind == Token::Kind::kSymbol && Peek().value.size() == 1 &&
           kOperatorLevels[level].find(Peek().value) != std::string_view::npos;
  };
  Expr left = Arithmetic(level + 1);
  if (!sees_operator()) return left;
  Nesting nesting(*this);
  while (sees_operator()) {
    std::string name = Next().value;
    left = CallExpr(std::move(name), std::move(left), Arithmetic(level + 1));
    nesting.Deepen();
  }
  return left;
}

Expr Parser::Unary() {
  if (!Sees("-") && !Sees("+") && !Sees("~")) return Primary();
  const Nesting nesting(*this);
  if (Accept("+")) return Unary();
  if (Accept("~")) return CallExpr("^", Unary(), LiteralExpr(Value::Integer(-1)));
  Expect("-");
  if (Peek().kind == Token::Kind::kNumber) return Number(true);
  return CallExpr("*", Unary(), LiteralExpr(Value::Integer(-1, Domain::kInteger)));
}

Expr Parser::Primary() {
  switch (Peek().kind) {
    case Token::Kind::kNumber:
      return Number(false);
    case Token::Kind::kString:
      return LiteralExpr(StringLiteral(String(), Domain::kVarchar, Domain::kLongVarchar));
    case Token::Kind::kNationalString:
      return Named(Kind::kCall, "to_nchar", LiteralExpr(Value::Text(String())));
    case Token::Kind::kBinary:
      return LiteralExpr(StringLiteral(Next().value, Domain::kVarBinary, Domain::kLongBinary));
    case Token::Kind::kMarker:
      return Marker();
    default:
      break;
  }
  if (Accept("(")) return Parenthesized();
  if (Accept("null")) return {};
  if (Accept("default")) return Node(Kind::kDefault);
  if (Accept("if")) return IfExpression();
  if (Accept("case")) return CaseExpression();
  if (Accept("cast (")) return CastExpression();
  if (Accept("exists (")) {
    Expr exists = WithQuery(Node(Kind::kExists), Subquery());
    Expect(")");
    return exists;
  }
  const bool word = Peek().kind == Token::Kind::kWord;
  if (word && (Sees("current") || Sees("user") || Peek().value.starts_with("@@"))) {
    return SpecialValue();
  }
  if (word && IsSymbol(Peek(1), "(") && (SeesName() || Sees("left") || Sees("right"))) {
    return FunctionCall(AnyName());
  }
  Expr reference = Reference();
  // Functions have no owners, so "dbo.f(x)" is "f(x)".
  return Sees("(") ? FunctionCall(reference.name) : reference;
}

Expr Parser::Number(bool negative) {
  const std::string& digits = Next().value;
  Result<Value> number = negative ? ParseNumber(Concat('-', digits)) : ParseNumber(digits);
  if (number.ok()) return LiteralExpr(number.Take());
  Reject(number.status());
  return {};
}

Expr Parser::Marker() {
  const std::string& name = Next().value;
  const auto known = name.empty() ? markers_.end() : std::ranges::find(markers_, name);
  Expr marker = Node(Kind::kMarker);
  marker.marker = static_cast<uint32_t>(known - markers_.begin());
  if (known == markers_.end()) markers_.push_back(name);
  return marker;
}

Expr Parser::Parenthesized() {
  Expr inner = Sees("select") ? WithQuery(Node(Kind::kScalar), Subquery()) : Expression();
  Expect(")");
  return inner;
}

Expr Parser::IfExpression() {
  Expr choice = Node(Kind::kIf, Expression());
  Expect("then");
  choice.args.push_back(Expression());
  choice.args.push_back(Accept("else") ? Expression() : Expr());
  if (!Accept("endif")) Expect("end if");
  return choice;
}

Expr Parser::CaseExpression() {
  Expr choice = Sees("when") ? Node(Kind::kCase) : Node(Kind::kSwitch, Expression());
  Expect("when");
  do {
    choice.args.push_back(Expression());
    Expect("then");
    choice.args.push_back(Expression());
  } while (Accept("when"));
  choice.args.push_back(Accept("else") ? Expression() : Expr());
  Expect("end");
  Accept("case");
  return choice;
}

Expr Parser::CastExpression() {
  Expr cast = Node(Kind::kCast, Expression());
  Expect("as");
  const size_t mark = Mark();
  cast.type = DataType();
  // Without a size, a cast to a string type cuts nothing.
  if (InfoOf(cast.type.domain).sized && cast.type.family() != Family::kDecimal &&
      !TextSince(mark).ends_with(')')) {
    cast.type.width = kMaxShortWidth;
  }
  Expect(")");
  return cast;
}

Expr Parser::SpecialValue() {
  if (Accept("user")) return Named(Kind::kCall, "current user");
  if (!Accept("current")) return Named(Kind::kCall, Next().value);
  std::string name = "current ";
  if (Sees("utc") || Sees("remote")) name += Next().value + ' ';
  return Named(Kind::kCall, name + FoldName(AnyName()));
}

Expr Parser::FunctionCall(std::string name) {
  Expr call = Named(Kind::kCall, FoldName(name));
  Expect("(");
  if (Accept(")") || Accept("* )")) return call;
  call.distinct = Accept("distinct");
  if (!call.distinct) Accept("all");
  call.args = Expressions();
  if (Accept("order by")) call.order = OrderItems();
  Expect(")");
  // The first argument of these is a bare word such as "day".
  const bool takes_part =
      call.name == "dateadd" || call.name == "datediff" || call.name == "datepart";
  if (takes_part && call.args[0].kind == Kind::kName) {
    call.args[0] = LiteralExpr(Value::Text(call.args[0].name));
  }
  return call;
}

Expr Parser::Reference() {
  Expr reference = Named(Kind::kName, Name());
  while (reference.kind == Kind::kName && reference.qualifier.owner.empty() && Accept(".")) {
    reference.qualifier = {std::move(reference.qualifier.name), std::move(reference.name)};
    if (Accept("*")) reference.kind = Kind::kStar;
    reference.name = reference.kind == Kind::kName ? AnyName() : "*";
  }
  return reference;
}

std::vector<Argument> Parser::Arguments() {
  std::vector<Argument> arguments;
  do {
    std::string name;
    if (SeesName() && IsSymbol(Peek(1), "=")) {
      name = Name();
      Next();
    }
    arguments.push_back({std::move(name), Expression()});
  } while (Accept(","));
  return arguments;
}

std::vector<OrderItem> Parser::OrderItems() {
  std::vector<OrderItem> items;
  do {
    Expr expr = Expression();
    const bool descending = !Accept("asc") && Accept("desc");
    items.push_back({std::move(expr), descending});
  } while (Accept(","));
  return items;
}

}  // namespace dbserver
