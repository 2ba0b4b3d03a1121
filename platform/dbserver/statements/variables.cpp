// The variables of a connection and of a block.
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/query/formula.h"
#include "dbserver/sql/parser.h"
#include "dbserver/statements/statements.h"
#include "dbserver/values/text_rules.h"

namespace dbserver {
namespace {

// A type, and the value that its variables start with.
class Declaration {
 public:
  explicit Declaration(Parser& parser)
      : type_(parser.DataType()),
        initial_(parser.Accept("default") || parser.Accept("=") ? parser.Expression() : Expr()) {}

  Result<Variable> Make(Frame& frame, const std::string& name) const {
    Variable variable = MakeNull(name);
    TRY(frame.Assign({&variable.value, type_}, TRY(initial_.Evaluate(frame))));
    return variable;
  }
  Variable MakeNull(const std::string& name) const {
    return {name, type_, Value::Null(type_.domain)};
  }

 private:
  Type type_;
  Formula initial_;
};

class Declare final : public Statement {
 public:
  explicit Declare(Parser& parser) : names_(parser.Names()), declaration_(parser) {}

  Status Execute(Frame& frame) const override {
    for (const std::string& name : names_)
      frame.locals.push_back(TRY(declaration_.Make(frame, name)));
    return {};
  }

  Status Describe(Frame& frame, Description&) const override {
    for (const std::string& name : names_) frame.locals.push_back(declaration_.MakeNull(name));
    return {};
  }

 private:
  std::vector<std::string> names_;
  Declaration declaration_;
};

class Set final : public Statement {
 public:
  Set(Expr target, const Expr& value) : target_(std::move(target)), value_(value) {
    const bool appends = value.kind == Expr::Kind::kCall && value.name == "string" &&
                         !value.args.empty() && value.args[0].kind == Expr::Kind::kName &&
                         SameName(value.args[0].name, target_.name) &&
                         SameName(value.args[0].qualifier.name, target_.qualifier.name);
    for (size_t i = 1; appends && i < value.args.size(); ++i) pieces_.emplace_back(value.args[i]);
  }

  // An assignment answers that it has set one value, as a client that fills a variable piece by
  // piece checks.
  Status Execute(Frame& frame) const override {
    const Type type = TRY(frame.GetVariable(target_)).type;
    if (!pieces_.empty() && type.is_long() && type.family() != Family::kBits) {
      TRY(Append(frame, type.domain));
    } else {
      Value value = TRY(value_.Evaluate(frame));
      TRY(frame.Assign(TRY(frame.GetVariable(target_)), std::move(value)));
    }
    frame.row_count = 1;
    return {};
  }

 private:
  // Long values arrive as "SET v = v || piece". Copying v each time would take quadratic time.
  Status Append(Frame& frame, Domain domain) const {
    std::string tail;
    for (const Formula& formula : pieces_) {
      Value piece = TRY(formula.Evaluate(frame));
      if (!IsStringFamily(piece.family())) {
        TRY(frame.session.caster().ToDomain(piece, Domain::kLongVarchar));
      }
      TRY(frame.session.caster().ToDomain(piece, domain));
      tail += piece.bytes();
    }
    Value& value = *TRY(frame.GetVariable(target_)).value;
    if (value.is_null()) value.SetBytes({}, domain);
    value.mutable_bytes() += tail;
    return {};
  }

  Expr target_;
  Formula value_;
  std::vector<Formula> pieces_;
};

StatementPtr ParseSet(Parser& parser) {
  Expr target = parser.Reference();
  parser.Expect("=");
  return std::make_shared<Set>(std::move(target), parser.Expression());
}

StatementPtr ParseCreateVariable(Parser& parser, bool replace) {
  const std::string name = parser.Name();
  return MakeStatement([name, replace, declaration = Declaration(parser)](Frame& frame) -> Status {
    if (!replace && frame.session.variables.contains(FoldName(name))) {
      return Fail(Code::kVariableExists, "There is already a variable '", name, "'.");
    }
    Variable variable = TRY(declaration.Make(frame, name));
    frame.session.variables[FoldName(name)] = std::move(variable);
    return {};
  });
}

StatementPtr ParseDropVariable(Parser& parser) {
  const bool if_exists = parser.Accept("if exists");
  return MakeStatement([if_exists, name = parser.Name()](Frame& frame) -> Status {
    if (frame.session.variables.erase(FoldName(name)) > 0 || if_exists) return {};
    return Fail(Code::kVariableNotFound, "There is no variable '", name, "'.");
  });
}

}  // namespace

void RegisterVariables(Registry& registry) {
  registry.AddStatement("declare",
                        [](Parser& parser) { return std::make_shared<Declare>(parser); });
  registry.AddStatement("set", ParseSet);
  registry.AddStatement("create variable",
                        [](Parser& parser) { return ParseCreateVariable(parser, false); });
  registry.AddStatement("create or replace variable",
                        [](Parser& parser) { return ParseCreateVariable(parser, true); });
  registry.AddStatement("drop variable", ParseDropVariable);
}

}  // namespace dbserver
