// The statements of which procedures are made: blocks, IF, loops, RAISERROR and MESSAGE.
#include <algorithm>
#include <cstdio>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/query/formula.h"
#include "dbserver/sql/parser.h"
#include "dbserver/statements/statements.h"
#include "dbserver/txn/transaction.h"

namespace dbserver {
namespace {

using Jump = Frame::Jump;
using Statements = std::vector<StatementPtr>;

// Builds the compound statements, which run their bodies through frame.Run and carry jumps as
// state of the frame, not as failures. LEAVE, BREAK, CONTINUE and RETURN only set frame.jump and
// its label; a loop stops while a jump is pending, and RunLabeled ends a leave that names its own
// label. Loops run under the empty label, so that BREAK and CONTINUE concern the innermost one.
// Blocks and loops cut frame.locals back to its earlier size, which ends the variables of their
// bodies.
constexpr int64_t kFirstUserError = 17000;

Status DescribeAll(const Statements& statements, Frame& frame, Description& description) {
  for (const StatementPtr& statement : statements) {
    // Only the first result set counts, and a later statement may need what an earlier creates.
    if (description.outputs.empty()) TRY(statement->Describe(frame, description));
  }
  return {};
}

// Runs `work` under a label, and ends the jump that leaves it.
Status RunLabeled(Frame& frame, const std::string& label, FunctionRef<Status()> work) {
  // A TRY inside `work` returns from `work` alone, so the label is popped after a failure too.
  frame.labels.push_back(label);
  Status status = work();
  frame.labels.pop_back();
  // A leave for another label stays pending for an outer call. LEAVE a from a loop nested in the
  // loop labeled a passes both empty labels and ends at a, whereas BREAK ends at the first empty
  // one.
  if (frame.jump == Jump::kLeave && frame.jump_label == label) frame.jump = Jump::kNone;
  return status;
}

class Block final : public Statement {
 public:
  explicit Block(Parser& parser) {
    // NOT ATOMIC has to be tried first; once it is accepted, the second test is skipped and the
    // block stays not atomic.
    atomic_ = !parser.Accept("not atomic") && parser.Accept("atomic");
    body_ = ParseStatements(parser);
    parser.Expect("end");
  }

  Status Execute(Frame& frame) const override {
    const size_t outer_locals = frame.locals.size();
    // Declared before the body runs, so it ends only after Atomically has finished or undone the
    // work.
    const TableSet::Scope temporaries(frame.session.tables());
    const auto run = [&] { return frame.Run(body_); };
    Status status = atomic_ ? frame.session.Atomically(run) : run();
    // Done whatever the status, so that a failed block leaves no locals behind either.
    frame.locals.resize(outer_locals);
    return status;
  }

  Status Describe(Frame& frame, Description& description) const override {
    return DescribeAll(body_, frame, description);
  }

 private:
  bool atomic_ = false;
  Statements body_;
};

class If final : public Statement {
 public:
  explicit If(Parser& parser) {
    do {
      Formula condition(parser.Expression());
      parser.Expect("then");
      branches_.push_back({std::move(condition), ParseStatements(parser)});
    } while (parser.Accept("elseif"));
    if (parser.Accept("else")) branches_.push_back({std::nullopt, ParseStatements(parser)});
    if (!parser.Accept("endif")) parser.Expect("end if");
  }

  Status Execute(Frame& frame) const override {
    for (const auto& [condition, body] : branches_) {
      // A condition that is NULL counts as false. The ELSE branch has no condition and stands
      // last, so it runs when no other did.
      if (!condition || TRY(condition->Test(frame)).value_or(false)) return frame.Run(body);
    }
    return {};
  }

  Status Describe(Frame& frame, Description& description) const override {
    for (const Branch& branch : branches_) TRY(DescribeAll(branch.body, frame, description));
    return {};
  }

 private:
  struct Branch {
    std::optional<Formula> condition;
    Statements body;
  };

  std::vector<Branch> branches_;
};

// Serves both LOOP, which has no condition and ends only by a jump or a failure, and WHILE.
StatementPtr ParseLoop(Parser& parser, std::optional<Formula> condition) {
  const Statements body = ParseStatements(parser);
  parser.Expect("end loop");
  return MakeStatement([condition = std::move(condition), body](Frame& frame) {
    return RunLabeled(frame, "", [&]() -> Status {
      const size_t outer_locals = frame.locals.size();
      // The jump is tested first, so the condition is not evaluated again once the body has asked
      // to leave.
      while (frame.jump == Jump::kNone &&
             (!condition || TRY(condition->Test(frame)).value_or(false))) {
        // Lets a loop be interrupted even when its body is empty.
        TRY(frame.session.transaction().CheckInterrupt());
        TRY(frame.Run(body));
        // Each round declares its locals afresh; without this they would pile up with every round.
        frame.locals.resize(outer_locals);
        // Only CONTINUE is ended here. A leave or a return stays set, stops the loop and is left
        // to the callers.
        if (frame.jump == Jump::kContinue) frame.jump = Jump::kNone;
      }
      // A warning from the last round or from the condition does not outlast the loop.
      frame.warning = Code::kOk;
      return {};
    });
  });
}

StatementPtr ParseWhile(Parser& parser) {
  Formula condition(parser.Expression());
  parser.Expect("loop");
  return ParseLoop(parser, std::move(condition));
}

StatementPtr MakeJump(Jump jump, std::string label = {}) {
  return MakeStatement([jump, label = std::move(label)](Frame& frame) -> Status {
    // Checked when the jump runs, against the labels then active. RETURN needs none of them.
    if (jump != Jump::kReturn && std::ranges::count(frame.labels, label) == 0) {
      return Fail(Code::kLabelNotFound, "This statement is not inside ",
                  label.empty() ? "a loop" : "the label ", label, '.');
    }
    frame.jump = jump;
    frame.jump_label = label;
    return {};
  });
}

std::vector<Formula> ParseFormulas(Parser& parser) {
  std::vector<Formula> formulas;
  for (Expr& expr : parser.Expressions()) formulas.emplace_back(std::move(expr));
  return formulas;
}

// The first formula is a text in which "%1!" stands for the second, and so on.
Result<std::string> FormatError(Frame& frame, const std::vector<Formula>& parts) {
  std::string text = TRY(parts.front().EvaluateText(frame)).value_or("");
  for (size_t i = 1; i < parts.size(); ++i) {
    // The closing mark keeps "%1!" from matching the start of "%10!".
    const std::string mark = Concat('%', i, '!');
    const std::string value = TRY(parts[i].EvaluateText(frame)).value_or("");
    // The search resumes behind the inserted value, so a value that itself contains "%1!" cannot
    // make this loop endless.
    for (size_t at = 0; (at = text.find(mark, at)) != std::string::npos; at += value.size()) {
      text.replace(at, mark.size(), value);
    }
  }
  return text;
}

StatementPtr ParseRaiseError(Parser& parser) {
  // Only an operand is read, since the text may follow the number without a comma.
  const Formula number(parser.Operand());
  parser.Accept(",");
  const bool has_text = !parser.AtEnd() && !parser.Sees(";") && !parser.Sees("end");
  const std::vector<Formula> parts = has_text ? ParseFormulas(parser) : std::vector<Formula>();
  return MakeStatement([number, parts](Frame& frame) -> Status {
    Value code = TRY(number.Evaluate(frame));
    TRY(frame.session.caster().ToDomain(code, Domain::kInteger));
    if (code.integer() < kFirstUserError) {
      return Fail(Code::kOutOfRange, "RAISERROR needs a number from ", kFirstUserError, " on.");
    }
    // The code is the negated number: RAISERROR 17001 fails with code -17001, and with a default
    // text if none was given.
    return Fail(static_cast<Code>(-code.integer()),
                parts.empty() ? Concat("Error ", code.integer(), " was raised.")
                              : TRY(FormatError(frame, parts)));
  });
}

StatementPtr ParseMessage(Parser& parser) {
  const std::vector<Formula> parts = ParseFormulas(parser);
  // The type is read and dropped.
  if (parser.Accept("type")) parser.AnyName();
  const bool to_client = parser.Accept("to client");
  // Console, log and no destination at all come to the same: the text goes to stderr.
  if (!to_client && !parser.Accept("to console")) parser.Accept("to log");
  return MakeStatement([parts, to_client](Frame& frame) -> Status {
    std::string text;
    for (const Formula& part : parts) text += TRY(part.EvaluateText(frame)).value_or("");
    if (to_client) {
      frame.session.Message(text);
    } else {
      std::fprintf(stderr, "%s\n", text.c_str());
    }
    return {};
  });
}

}  // namespace

StatementPtr ParseLabeledStatement(Parser& parser) {
  // Folded just as the name after LEAVE is, because labels are compared as exact strings.
  const std::string label = FoldName(parser.Name());
  parser.Expect(":");
  const StatementPtr statement = ParseStatement(parser);
  // The label may be repeated after the statement, as in a: LOOP ... END LOOP a.
  if (parser.SeesName() && SameName(parser.Peek().value, label)) parser.Next();
  return MakeStatement([label, statement](Frame& frame) {
    return RunLabeled(frame, label, [&] { return frame.Run(*statement); });
  });
}

void RegisterControlFlow(Registry& registry) {
  registry.AddStatement("begin", [](Parser& parser) { return std::make_shared<Block>(parser); });
  registry.AddStatement("if", [](Parser& parser) { return std::make_shared<If>(parser); });
  registry.AddStatement("while", ParseWhile);
  registry.AddStatement("loop", [](Parser& parser) { return ParseLoop(parser, std::nullopt); });
  registry.AddStatement(
      "leave", [](Parser& parser) { return MakeJump(Jump::kLeave, FoldName(parser.Name())); });
  // Without a name the jump carries the empty label, under which ParseLoop runs each loop.
  registry.AddStatement("break", [](Parser&) { return MakeJump(Jump::kLeave); });
  registry.AddStatement("continue", [](Parser&) { return MakeJump(Jump::kContinue); });
  registry.AddStatement("return", [](Parser&) { return MakeJump(Jump::kReturn); });
  registry.AddStatement("raiserror", ParseRaiseError);
  registry.AddStatement("message", ParseMessage);
}

}  // namespace dbserver
