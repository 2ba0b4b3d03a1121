// Functions, aggregates and the conversions that make values of different types meet.
#include <algorithm>
#include <array>
#include <limits>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/query/translator.h"
#include "dbserver/values/arithmetic.h"
#include "dbserver/values/compare.h"
#include "dbserver/values/number_text.h"
#include "dbserver/values/text_rules.h"

namespace dbserver {
namespace {

constexpr auto kAggregates =
    std::to_array<std::string_view>({"count", "min", "max", "sum", "avg", "list"});
// SQLite evaluates the arguments of these itself, and only as far as it needs them.
constexpr auto kNullFunctions =
    std::to_array<std::string_view>({"coalesce", "isnull", "ifnull", "nullif"});
constexpr size_t kMaxCallArguments = 100;
// SQLite's parser takes only some twenty calls within each other, so plain calls this deep become
// one call tree.
constexpr size_t kCallTreeDepth = 4;

template <size_t kSize>
bool IsAmong(std::string_view name, const std::array<std::string_view, kSize>& names) {
  return std::ranges::find(names, name) != names.end();
}

Status WrongCount(const Expr& call) {
  return Fail(Code::kWrongArgumentCount, "Function '", call.name, "' cannot take ",
              call.args.size(), " arguments.");
}

// Whether a literal or a variable can take a form that compares rightly with the stored form of
// `anchor`, although their common type is another.
bool CanAdapt(const Term& term, const Type& anchor) {
  if (!term.fixed) return false;
  const Family family = term.type.family();
  switch (anchor.family()) {
    case Family::kInteger:
      return IsText(family) || family == Family::kUnsignedBig;
    case Family::kTime:  // a host's record of a time may carry any date
      return family == Family::kTimestamp;
    case Family::kUnsignedBig:
      return family == Family::kInteger;
    case Family::kReal:  // a float holds 0.1 differently than a double does
      return anchor.domain == Domain::kFloat && (IsNumeric(family) || IsText(family));
    case Family::kText:
    case Family::kNationalText:
      return family == Family::kBinary;
    default:
      return false;
  }
}

// SQLite compares its integers and reals with each other, so a real stands in for what the domain
// cannot hold.
Result<Value> Adapt(const Caster& caster, Value value, Domain domain) {
  if (!IsNumeric(FamilyOf(domain))) {
    TRY(caster.ToDomain(value, domain));
    return value;
  }
  if (IsText(value.family())) value = TRY(ParseNumber(value.bytes()));
  if (domain == Domain::kUnsignedBigInt) {
    return value.integer() < 0 ? Value::Real(std::numeric_limits<double>::lowest())
                               : Value::Unsigned(value.unsigned_integer());
  }
  const bool whole = value.family() == Family::kInteger || value.family() == Family::kUnsignedBig;
  const bool done = domain == Domain::kFloat
                        ? caster.ToDomain(value, domain).ok()
                        : whole && caster.ToDomain(value, Domain::kBigInt).ok();
  if (!done) TRY(caster.ToDomain(value, Domain::kDouble));
  return value;
}

}  // namespace

bool Translator::IsPlainCall(const Expr& expr) const {
  return expr.kind == Expr::Kind::kCall && !expr.distinct && expr.order.empty() &&
         expr.args.size() <= kMaxCallArguments && !IsAmong(expr.name, kAggregates) &&
         !IsAmong(expr.name, kNullFunctions) &&
         session_.engine().registry().FindFunction(expr.name) != nullptr && !IsGroupKey(expr);
}

Term Translator::Call(const Expr& call) {
  if (IsAmong(call.name, kAggregates)) return Aggregate(call);
  if (call.distinct || !call.order.empty()) {
    return Reject(Fail(Code::kSyntax, "Syntax error: '", call.name, "' is not an aggregate."));
  }
  if (IsAmong(call.name, kNullFunctions)) return NullHandling(call);

  const Function* found = session_.engine().registry().FindFunction(call.name);
  if (found == nullptr) {
    return Reject(Fail(Code::kProcedureNotFound, "There is no function '", call.name, "'."));
  }
  if (IsPlainCall(call) && NestsCalls(call, kCallTreeDepth)) return CallTree(call);
  Reject(CheckArgumentCount(*found, call.name, call.args.size()));
  std::vector<Term> arguments = TranslateAll(call.args);
  if (!ok()) return {};

  // The registry outlives every plan, so the pointer owns nothing.
  const std::shared_ptr<const Function> function(std::shared_ptr<void>(), found);
  // A concatenation may be longer than the argument list of a SQLite function.
  while (call.name == "string" && arguments.size() > kMaxCallArguments) {
    const auto rest = arguments.begin() + kMaxCallArguments;
    arguments.front() = Apply(function, {arguments.begin(), rest});
    arguments.erase(arguments.begin() + 1, rest);
  }
  return Apply(function, std::move(arguments));
}

Term Translator::Aggregate(const Expr& call) {
  Scope* const scope = scope_;
  if (scope == nullptr || !scope->aggregates_allowed) {
    return Reject(
        Fail(Code::kMisplacedAggregate, "The aggregate '", call.name, "' is not allowed here."));
  }
  const size_t count = call.args.size();
  if (count != 1 && !(call.name == "count" && count == 0) && !(call.name == "list" && count == 2)) {
    return Reject(WrongCount(call));
  }
  scope->has_aggregate = true;
  scope->aggregates_allowed = false;
  std::vector<Term> arguments = TranslateAll(call.args);
  FoldSlot fold{.distinct = call.distinct};
  if (call.name == "list") {
    if (count == 1) arguments.push_back(Constant(Value::Text(",")));
    for (const OrderItem& key : call.order) {
      arguments.push_back(Translate(key.expr));
      fold.descending.push_back(key.descending);
    }
  }
  scope->aggregates_allowed = true;

  if (call.name == "count") {
    return {.sql = Concat("count(", call.distinct ? "DISTINCT " : "",
                          count == 0 ? "*" : Collated(arguments[0]), ')'),
            .type = Type::Of(Domain::kInteger),
            .nullable = false};
  }
  const Type& type = arguments[0].type;
  if (call.name == "min" || call.name == "max") {
    return {Concat(call.name, '(', Collated(arguments[0]), ')'), type};
  }
  if (call.name == "list") {
    fold.kind = FoldSlot::Kind::kList;
    const bool national = type.family() == Family::kNationalText;
    fold.result_type = Type::Of(national ? Domain::kLongNVarchar : Domain::kLongVarchar);
    Term list = Fold(std::move(fold), arguments);
    return {.sql = Concat("ifnull(", list.sql, ",'')"), .type = list.type, .nullable = false};
  }
  const bool sum = call.name == "sum";
  fold.kind = sum ? FoldSlot::Kind::kSum : FoldSlot::Kind::kAverage;
  fold.result_type =
      ArithmeticType(sum ? '+' : '/', type, Type::Of(sum ? Domain::kBigInt : Domain::kNumeric));
  if (!IsNumeric(fold.result_type.family())) {
    return Reject(Fail(Code::kConversion, "Values of type ", type.ToSql(), " cannot be added up."));
  }
  return Fold(std::move(fold), arguments);
}

Term Translator::Fold(FoldSlot fold, const std::vector<Term>& arguments) {
  for (const Term& argument : arguments) fold.argument_types.push_back(argument.type);
  const Type type = fold.result_type;
  return {Concat("fold(", AddSlot(std::move(fold)), ',', SqlList(arguments), ')'), type};
}

Term Translator::NullHandling(const Expr& call) {
  std::vector<Term> terms = TranslateAll(call.args);
  const size_t most = call.name == "nullif" ? 2 : call.name == "ifnull" ? 3 : kMaxCallArguments;
  if (terms.size() < 2 || terms.size() > most) return Reject(WrongCount(call));

  if (call.name == "nullif") {
    const std::string equal = Compare(terms[0], "=", terms[1]).sql;
    return {Concat("iif(", equal, ",NULL,", terms[0].sql, ')'), terms[0].type};
  }
  if (call.name == "ifnull") {
    terms.resize(most);
    const std::span<Term> results = std::span(terms).subspan(1);
    const Type type = Merge(results);
    return {Concat("iif(", terms[0].sql, " IS NULL,", SqlList(results), ')'), type};
  }
  const Type type = Merge(terms);
  return {Concat("coalesce(", SqlList(terms), ')'), type,
          std::ranges::all_of(terms, &Term::nullable)};
}

Term Translator::Apply(std::shared_ptr<const Function> function, std::vector<Term> arguments,
                       bool raw_result) {
  CallSlot slot{.function = std::move(function), .raw_result = raw_result};
  for (const Term& argument : arguments) slot.argument_types.push_back(argument.type);
  slot.result_type = slot.function->result(slot.argument_types);
  Term term{slot.function->stable ? "stable(" : "volatile(", slot.result_type};
  term.sql +=
      Concat(AddSlot(std::move(slot)), arguments.empty() ? "" : ",", SqlList(arguments), ')');
  return term;
}

// A literal is converted here and now.
Term Translator::Convert(Term term, Function conversion, bool raw_result) {
  Term converted;
  if (term.constant) {
    Row arguments{std::get<Value>(plan_.slots[*term.constant])};
    converted = Constant(Take(Invoke(frame_, conversion, arguments)));
    converted.type = conversion.result({});
  } else {
    converted = Apply(std::make_shared<const Function>(std::move(conversion)), {term}, raw_result);
  }
  converted.nullable = term.nullable;
  converted.fixed = term.fixed;
  return converted;
}

Term Translator::Cast(Term term, const Type& type) {
  const auto cast = [type](Frame& frame, Arguments arguments) -> Result<Value> {
    Value value = arguments[0];
    TRY(frame.session.caster().Cast(value, type));
    return value;
  };
  return Convert(std::move(term),
                 {.parameters = {type.domain}, .result = Returns(type), .body = cast});
}

// Within a family all domains have one stored form.
Term Translator::Coerce(Term term, const Type& type) {
  if (term.type.family() == type.family() || term.type.family() == Family::kUnknown) {
    term.type = type;
    return term;
  }
  return Convert(std::move(term),
                 {.parameters = {type.domain},
                  .result = Returns(type),
                  .body = [](Frame&, Arguments arguments) { return arguments[0]; }});
}

// A stored text that is no number is unknown to a comparison with one. As an error it would strike
// or not by the order in which SQLite tries the conditions of a join.
Term Translator::CoerceComparand(Term term, const Type& type) {
  if (term.fixed || !IsText(term.type.family()) || !IsNumeric(type.family())) {
    return Coerce(std::move(term), type);
  }
  const auto convert = [domain = type.domain](Frame& frame, Arguments arguments) {
    Value number = arguments[0];
    return frame.session.caster().ToDomain(number, domain).ok() ? number : Value();
  };
  return Convert(std::move(term),
                 {.parameters = {Domain::kUnknown}, .result = Returns(type), .body = convert});
}

Type Translator::Merge(std::span<Term> terms) {
  Type type;
  for (const Term& term : terms) type = CommonType(type, term.type);
  for (Term& term : terms) {
    if (term.type.family() == Family::kUnknown) term.collated = false;
    term = Coerce(std::move(term), type);
  }
  return type;
}

void Translator::Align(Term& anchor, std::span<Term> others) {
  Type type = anchor.type;
  for (const Term& other : others) {
    if (!CanAdapt(other, anchor.type)) type = CommonType(type, other.type);
  }
  anchor = CoerceComparand(std::move(anchor), type);
  const auto adapt = [domain = type.domain](Frame& frame, Arguments arguments) {
    return Adapt(frame.session.caster(), arguments[0], domain);
  };
  for (Term& other : others) {
    if (CanAdapt(other, type)) {
      other =
          Convert(std::move(other),
                  {.parameters = {Domain::kUnknown}, .result = Returns(type), .body = adapt}, true);
    } else {
      other = CoerceComparand(std::move(other), type);
    }
  }
}

}  // namespace dbserver
