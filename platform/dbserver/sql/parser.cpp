/*
 * Hands the tokens of one SQL text to the grammar and parses names, strings, whole numbers and
 * data types from them. The constructor cuts up the whole text first; after that a single position
 * moves forward over the tokens. Match compares keywords without moving, Accept steps past them if
 * they match in full, and Expect turns a miss into an error. Reject keeps the first failure and
 * jumps to the last token, the end marker, so later calls find nothing more to take and loops over
 * commas stop.
 */
#include "dbserver/sql/parser.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace dbserver {
namespace {

constexpr unsigned kMaxNesting = 150;
constexpr size_t kMaxNameLength = 128;
constexpr size_t kMaxShownToken = 40;
constexpr uint16_t kDefaultScale = 6;
constexpr uint64_t kFloatMantissaBits = 24;
constexpr uint64_t kDoubleMantissaBits = 53;

struct TypeName {
  std::string_view words;
  Domain domain;
};

// Tried before the domains' own names, of which some of these are extensions.
constexpr auto kOtherTypeNames = std::to_array<TypeName>({
    {"timestamp with time zone", Domain::kTimestampWithZone},
    {"datetimeoffset", Domain::kTimestampWithZone},
    {"datetime", Domain::kTimestamp},
    {"int", Domain::kInteger},
    {"unsigned integer", Domain::kUnsignedInt},
    {"unsigned tinyint", Domain::kTinyInt},
    {"dec", Domain::kDecimal},
    {"real", Domain::kFloat},
    {"double precision", Domain::kDouble},
    {"character varying", Domain::kVarchar},
    {"char varying", Domain::kVarchar},
    {"character", Domain::kChar},
    {"bit varying", Domain::kVarBit},
    {"text", Domain::kLongVarchar},
    {"ntext", Domain::kLongNVarchar},
    {"image", Domain::kLongBinary},
});

Domain AcceptDomain(Parser& parser) {
  // Order matters where one name begins another: with "character" ahead of "character varying",
  // the word "varying" would be left behind. If nothing matches, no token is taken, so DataType
  // can still name the offending one.
  for (const TypeName& name : kOtherTypeNames) {
    if (parser.Accept(name.words)) return name.domain;
  }
  for (const DomainInfo& info : AllDomains()) {
    if (parser.Accept(info.name)) return info.domain;
  }
  return Domain::kUnknown;
}

}  // namespace

Parser::Parser(std::string_view sql, const Registry& registry, const LeadBytes& lead_bytes)
    : registry_(registry), sql_(sql) {
  Result<std::vector<Token>> tokens = Tokenize(sql, lead_bytes);
  status_ = tokens.status();
  // A text that cannot be cut up leaves one default token, of kind kEnd, so Peek has something to
  // return and the size less one is a valid position.
  tokens_ = tokens.ok() ? tokens.Take() : std::vector<Token>(1);
}

void Parser::Reject(Status failure) {
  if (!ok()) return;
  status_ = std::move(failure);
  at_ = tokens_.size() - 1;
}

void Parser::RejectHere() {
  if (AtEnd()) return Reject(Fail(Code::kSyntax, "Syntax error: the statement ends too early."));
  const Token& token = Peek();
  const auto line = 1 + std::count(sql_.data(), token.source.data(), '\n');
  // A string may be a password or a key.
  const std::string shown =
      SeesString() ? "a string" : Concat('\'', token.source.substr(0, kMaxShownToken), '\'');
  Reject(Fail(Code::kSyntax, "Syntax error near ", shown, " on line ", line, '.'));
}

void Parser::Nesting::Deepen() {
  // Level 150 passes and level 151 is rejected. Deepen may be called repeatedly on one Nesting,
  // since the destructor restores the depth from before it.
  if (++parser_.depth_ > kMaxNesting) {
    parser_.Reject(Fail(Code::kTooComplex, "The statement is nested too deeply."));
  }
}

const Token& Parser::Peek(size_t ahead) const {
  return tokens_[std::min(at_ + ahead, tokens_.size() - 1)];
}

const Token& Parser::Next() {
  const Token& token = Peek();
  if (!AtEnd()) ++at_;
  return token;
}

// The number of tokens that the words match, or 0.
size_t Parser::Match(std::string_view words) const {
  for (size_t count = 1;; ++count) {
    const Token& token = Peek(count - 1);
    if (token.kind != Token::Kind::kWord && token.kind != Token::Kind::kSymbol) return 0;
    // The token has to be a whole word of `words`. For "on existing", the token "on" matches, "on
    // " is cut off and "existing" is compared with the next token. Against "one", the token "on"
    // fails below, as no blank follows it. Quoted names and the end marker fail by their kind.
    if (token.value.front() != words.front() || !words.starts_with(token.value)) return 0;
    if (words.size() == token.value.size()) return count;
    if (words[token.value.size()] != ' ') return 0;
    words.remove_prefix(token.value.size() + 1);
  }
}

bool Parser::Accept(std::string_view words) {
  const size_t count = Match(words);
  at_ += count;
  return count > 0;
}

void Parser::Expect(std::string_view words) {
  if (!Accept(words)) RejectHere();
}

bool Parser::Switch() {
  if (Accept("on")) return true;
  Expect("off");
  return false;
}

std::string Parser::TextSince(size_t mark) const {
  // After a failure the position is at the end marker, and the span would wrongly cover the rest
  // of the text.
  if (!ok() || mark >= at_) return {};
  const std::string_view last = tokens_[at_ - 1].source;
  return {tokens_[mark].source.data(), last.data() + last.size()};
}

bool Parser::SeesName() const {
  const Token& token = Peek();
  return token.kind == Token::Kind::kQuotedName ||
         (token.kind == Token::Kind::kWord && !IsReservedWord(token.value));
}

std::string Parser::Name() {
  if (!SeesName()) RejectHere();
  return AnyName();
}

std::string Parser::AnyName() {
  if (Peek().kind != Token::Kind::kWord && Peek().kind != Token::Kind::kQuotedName) RejectHere();
  return ok() ? CheckedName(Next()) : std::string();
}

std::string Parser::CheckedName(const Token& token) {
  // The value of a word is in lower case, so its source is used to keep the spelling; a quoted
  // name's source still has its quotes.
  const std::string_view name = token.kind == Token::Kind::kWord ? token.source : token.value;
  if (name.empty() || name.size() > kMaxNameLength || name.find('\0') != std::string_view::npos) {
    Reject(Fail(Code::kSyntax, "A name must have 1 to ", kMaxNameLength, " bytes, none zero."));
  }
  return std::string(name);
}

QualifiedName Parser::Qualified() {
  std::string first = Name();
  if (!Accept(".")) return {{}, std::move(first)};
  // Behind the dot only a name can follow, so a reserved word is allowed there without quotes.
  return {std::move(first), AnyName()};
}

std::vector<std::string> Parser::Names() {
  constexpr size_t kTypicalCount = 4;
  std::vector<std::string> names;
  names.reserve(kTypicalCount);
  do {
    names.push_back(Name());
  } while (Accept(","));
  return names;
}

std::vector<std::string> Parser::NamesInParentheses() {
  Expect("(");
  std::vector<std::string> names = Names();
  Expect(")");
  return names;
}

bool Parser::SeesString() const {
  return Peek().kind == Token::Kind::kString || Peek().kind == Token::Kind::kNationalString;
}

std::string Parser::String() {
  if (!SeesString()) RejectHere();
  return Next().value;
}

uint64_t Parser::Unsigned(uint64_t max) {
  const std::string& digits = Peek().value;
  uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // In "12.5" the conversion stops at the dot, which is a syntax error. A number too large for 64
  // bits is read to its end, but sets `error` and leaves `number` at 0, so both must be tested.
  if (Peek().kind != Token::Kind::kNumber || end != digits.data() + digits.size()) {
    RejectHere();
  } else if (error != std::errc() || number > max) {
    Reject(Fail(Code::kOutOfRange, "The number ", digits, " is larger than ", max, '.'));
  }
  Next();
  return ok() ? number : 0;
}

Type Parser::DataType() {
  Type type = Type::Of(AcceptDomain(*this));
  if (type.domain == Domain::kUnknown) {
    // The first error sticks, so the unknown type is reported only if the token could be a name.
    if (!SeesName()) RejectHere();
    Reject(Fail(Code::kUnknownType, "There is no data type '", Peek().source, "'."));
  }
  if (type.family() == Family::kDecimal) type.scale = kDefaultScale;
  if ((InfoOf(type.domain).sized || type.domain == Domain::kFloat) && Accept("(")) {
    TypeSize(type);
    Expect(")");
  }
  return type;
}

void Parser::TypeSize(Type& type) {
  if (type.domain == Domain::kFloat) {
    // FLOAT(24) stays a kFloat, FLOAT(25) becomes a kDouble and FLOAT(54) is rejected.
    if (Unsigned(kDoubleMantissaBits) > kFloatMantissaBits) type = Type::Of(Domain::kDouble);
    return;
  }
  const bool decimal = type.family() == Family::kDecimal;
  type.width = static_cast<uint32_t>(Unsigned(decimal ? kMaxPrecision : kMaxShortWidth));
  if (type.width == 0) Reject(Fail(Code::kOutOfRange, "A data type cannot have the size 0."));
  // DECIMAL(10,2) has scale 2 and DECIMAL(10) scale 0; the default of 6 is left only where no size
  // is given. The scale cannot exceed the precision.
  if (decimal) type.scale = Accept(",") ? static_cast<uint16_t>(Unsigned(type.width)) : 0;
  if (type.family() == Family::kText && !Accept("byte")) {
    type.char_semantics = Accept("char") || Accept("character");
  }
}

}  // namespace dbserver
