// The pieces from which statements are parsed.
//
// The first error sticks: from then on the parser shows only the end of the text and hands out
// empty pieces. A statement's grammar therefore reads straight through, with no checks in between;
// only a loop that waits for a word must also ask ok().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbserver/sql/syntax.h"
#include "dbserver/sql/tokenizer.h"
#include "dbserver/types/status.h"

namespace dbserver {

class Registry;

class Parser {
 public:
  // `sql` outlives the parser; the trees do not point into it.
  Parser(std::string_view sql, const Registry& registry, const LeadBytes& lead_bytes = {});

  const Registry& registry() const { return registry_; }
  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }
  void Reject(Status failure);
  // A syntax error at the next token.
  void RejectHere();

  const Token& Peek(size_t ahead = 0) const;
  const Token& Next();
  bool AtEnd() const { return Peek().kind == Token::Kind::kEnd; }

  // `words` are keywords in lower case or symbols, separated by single blanks: "on existing".
  bool Sees(std::string_view words) const { return Match(words) > 0; }
  bool Accept(std::string_view words);
  void Expect(std::string_view words);
  // ON or OFF.
  bool Switch();

  // The source text of the tokens that were taken since Mark.
  size_t Mark() const { return at_; }
  std::string TextSince(size_t mark) const;

  bool SeesName() const;
  std::string Name();
  // A name where a reserved word could mean nothing else.
  std::string AnyName();
  QualifiedName Qualified();
  // Names separated by commas; the second form between parentheses.
  std::vector<std::string> Names();
  std::vector<std::string> NamesInParentheses();
  bool SeesString() const;
  std::string String();
  uint64_t Unsigned(uint64_t max = UINT64_MAX);
  Type DataType();

  Expr Expression();
  // An expression that takes in no comparison, NOT, AND or OR outside parentheses.
  Expr Operand();
  std::vector<Expr> Expressions();
  // The name of a variable or a column, which may be qualified.
  Expr Reference();
  // The arguments of a procedure, without parentheses.
  std::vector<Argument> Arguments();
  std::vector<OrderItem> OrderItems();

  bool SeesQuery() const;
  // Only a statement's own query may have INTO.
  Query SelectStatement();
  std::shared_ptr<const Query> Subquery();
  std::vector<TableExpr> FromList();
  // A table's name and correlation name.
  TableExpr NamedTable();
  // FIRST or TOP n, if one follows.
  std::optional<Expr> RowLimit();

  // One name for each marker taken so far, empty for "?". A repeated name is one marker.
  const std::vector<std::string>& markers() const { return markers_; }

  // Counts levels of nesting for as long as it lives, so that no text can overflow the stack.
  class Nesting {
   public:
    explicit Nesting(Parser& parser) : parser_(parser), outer_(parser.depth_) { Deepen(); }
    ~Nesting() { parser_.depth_ = outer_; }
    void Deepen();

   private:
    Parser& parser_;
    unsigned outer_;
  };

 private:
  size_t Match(std::string_view words) const;
  std::string CheckedName(const Token& token);
  void TypeSize(Type& type);

  Expr Junction(Expr::Kind kind);
  Expr Negation();
  Expr Predicate();
  Expr Membership(Expr left);
  Expr Arithmetic(size_t level);
  Expr Unary();
  Expr Primary();
  Expr Number(bool negative);
  Expr Marker();
  Expr Parenthesized();
  Expr IfExpression();
  Expr CaseExpression();
  Expr CastExpression();
  Expr SpecialValue();
  Expr FunctionCall(std::string name);

  Select SelectTerm(Query& query);
  Select PlainSelect(Query& query);
  SelectItem Item();
  void Into(Query& query);
  void QueryEnd(Query& query);
  TableExpr JoinedTable();
  bool JoinOperator(TableExpr& join);
  TableExpr TablePrimary();
  std::string Alias();

  const Registry& registry_;
  std::string_view sql_;
  std::vector<Token> tokens_;
  size_t at_ = 0;
  unsigned depth_ = 0;
  std::vector<std::string> markers_;
  Status status_;
};

// Small trees.
Expr LiteralExpr(Value value);
Expr CallExpr(std::string name, Expr left, Expr right);

}  // namespace dbserver
