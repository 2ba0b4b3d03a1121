// Functions of texts, binaries and bit strings. Most take any of the three string families and give
// the same back; any other value is first made text.
#include <algorithm>

#include "base/os/uuid.h"
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/functions/functions.h"
#include "dbserver/functions/like.h"
#include "locale/charset/ut_locale.h"
#include "locale/collation/collation.h"

namespace dbserver {
namespace {

using Bytes = std::string;

constexpr Domain kAny = Domain::kUnknown;
constexpr Domain kCount = Domain::kInteger;
constexpr Domain kText = Domain::kLongVarchar;
constexpr uint32_t kWidthOfOtherValues = 255;  // as text
constexpr size_t kMaxLength = 1'000'000'000;   // what SQLite can hold

// A family that is neither binary nor national text falls through to plain text. That is how
// numbers, dates and values without a type become texts.
Domain StringDomain(Family family, bool is_long = true) {
  if (family == Family::kBinary) return is_long ? Domain::kLongBinary : Domain::kVarBinary;
  if (family == Family::kNationalText) return is_long ? Domain::kLongNVarchar : Domain::kNVarchar;
  return is_long ? Domain::kLongVarchar : Domain::kVarchar;
}

uint32_t WidthAsString(const Type& type) {
  return IsStringFamily(type.family()) || type.family() == Family::kBits ? type.width
                                                                         : kWidthOfOtherValues;
}

// For a result that is no longer than the first argument.
Type PartOfFirst(std::span<const Type> types) {
  const Type& first = types.front();
  return {StringDomain(first.family(), first.is_long()), WidthAsString(first), 0,
          first.char_semantics};
}

// For results that may outgrow the first argument, as those of replace and repeat can, so its
// width says nothing about theirs.
Type LongOfFirst(std::span<const Type> types) { return Type::Of(StringDomain(types[0].family())); }

// NCHAR if any part is, else what the first part with a type is.
template <typename Part>
Family JoinedFamily(std::span<const Part> parts) {
  Family family = Family::kUnknown;
  for (const Part& part : parts) {
    // The first part with a type decides even if it is a number, which StringDomain then makes
    // text. So a binary after a number is joined as text, while a national text anywhere in the
    // list wins.
    if (family == Family::kUnknown || part.family() == Family::kNationalText)
      family = part.family();
  }
  return family;
}

Type JoinedType(std::span<const Type> types) {
  // The sum has 64 bits so that several parts of UINT32_MAX cannot wrap round to a small width.
  uint64_t width = 0;
  for (const Type& type : types) {
    // A long part, or one measured in characters, has no useful limit in bytes and counts as the
    // largest width, which makes the whole result long. Otherwise the widths add up: 10 for a
    // VARCHAR(10) and 255 for an integer make 265.
    width += type.char_semantics || type.is_long() ? UINT32_MAX : WidthAsString(type);
  }
  return {StringDomain(JoinedFamily(types), width > kMaxShortWidth),
          static_cast<uint32_t>(std::min<uint64_t>(width, kMaxShortWidth))};
}

Result<Bytes> BytesAs(Frame& frame, Value value, Domain domain) {
  // Goes through text first, so that a number asked for as binary gives the bytes of its digits.
  // The value is this function's own copy, which is why its bytes may be moved out at the end.
  if (!IsStringFamily(value.family())) TRY(frame.session.caster().ToDomain(value, kText));
  TRY(frame.session.caster().ToDomain(value, domain));
  return std::move(value.mutable_bytes());
}

Status TooLong() { return Fail(Code::kStringTruncation, "A string would be too long."); }

Result<Value> Join(Frame& frame, Arguments parts) {
  const Domain domain = StringDomain(JoinedFamily(parts));
  Bytes joined;
  for (const Value& part : parts) joined += TRY(BytesAs(frame, part, domain));
  if (joined.size() > kMaxLength) return TooLong();
  return Value::Bytes(std::move(joined), domain);
}

// The arguments of a function whose first one is the string that it works on.
struct Subject {
  Frame& frame;
  const TextRules& rules;
  // The string family that `text` was converted to, which need not be that of arguments[0]: for
  // the number 42 it is text, and `text` is "42". The arguments themselves stay unconverted, so a
  // second string has to be read through Other before it is compared with `text`.
  Family family;
  Bytes text;
  Arguments arguments;

  size_t Length() const { return rules.Length(text, family); }
  size_t Offset(size_t characters) const { return rules.BytesOf(text, characters, family); }
  int64_t Number(size_t argument) const { return arguments[argument].integer(); }
  // A negative count means 0. Without this it would turn into a huge size_t, and left('abc', -1)
  // would ask for the whole string.
  size_t Count(size_t argument) const { return std::max<int64_t>(0, Number(argument)); }
  Result<Bytes> Other(size_t argument) const {
    return BytesAs(frame, arguments[argument], StringDomain(family));
  }
  Value Same(Bytes bytes) const { return Value::Bytes(std::move(bytes), StringDomain(family)); }

  // Whether `wanted` stands at byte `at`, by the collation; if so, how many bytes it takes there.
  std::optional<size_t> MatchAt(size_t at, std::string_view wanted) const {
    const std::string_view rest = std::string_view(text).substr(at);
    size_t size = wanted.size();
    // Under a collation the matching bytes may be more or fewer than those of `wanted`, so
    // is_prefix reports their number in `size`. Other families compare byte by byte and keep the
    // size of `wanted`.
    const bool found = IsText(family) ? rules.collation(family).is_prefix(wanted, rest, &size)
                                      : rest.starts_with(wanted);
    // A match of no bytes counts as none. Replace moves on by the size of the match, so with an
    // empty `wanted` it would otherwise never advance.
    return found && size > 0 ? std::optional(size) : std::nullopt;
  }
  size_t CharacterAt(size_t at) const {
    return rules.BytesOf(std::string_view(text).substr(at), 1, family);
  }
};

using SubjectBody = Result<Value> (*)(const Subject&);

Function OnString(std::vector<Domain> others, ResultType result, SubjectBody body,
                  size_t optional = 0) {
  // The subject goes in front, so the bodies count the other arguments from 1. Optional ones are
  // left off the end, and a body must look at arguments.size() before it reads one.
  others.insert(others.begin(), kAny);
  // Converts the subject before the body runs, and a failed conversion ends the call. The body is
  // a plain function pointer, so a lambda given for it cannot capture anything.
  const auto call = [body](Frame& frame, Arguments arguments) -> Result<Value> {
    const Domain domain = StringDomain(arguments[0].family());
    return body({frame, frame.session.text(), FamilyOf(domain),
                 TRY(BytesAs(frame, arguments[0], domain)), arguments});
  };
  return {.parameters = std::move(others),
          .optional = optional,
          .result = std::move(result),
          .body = call};
}

// The range that (start[, length]) means in a string of `size` units. Positions count from 1, or
// from the end if negative; a negative length ends at the start.
std::pair<size_t, size_t> RangeOf(Arguments arguments, size_t size) {
  const auto total = static_cast<int64_t>(size);
  const int64_t start = arguments[1].integer();
  // A start of 0 means 1. A start before the string is not clamped yet, so the missing units use
  // up length: in "abcde", (-7, 4) begins at -2 and gives "ab".
  const int64_t first = start < 0 ? total + start : std::max<int64_t>(start, 1) - 1;
  const int64_t length = arguments.size() > 2 ? arguments[2].integer() : INT32_MAX;
  const auto bounded = [total](int64_t position) {
    return std::clamp<int64_t>(position, 0, total);
  };
  // The unit at the start is the last one taken: in "abcde", (4, -2) gives the range 2 to 4, "cd".
  if (length < 0) return {bounded(first + 1 + length), bounded(first + 1)};
  // In "abcde", (2, 3) gives the range 1 to 4, "bcd". In both returns the end is never before the
  // beginning, which the callers rely on when they subtract the two as unsigned numbers.
  return {bounded(first), bounded(first + length)};
}

Result<Value> Substring(const Subject& s) {
  const auto [begin, end] = RangeOf(s.arguments, s.Length());
  // The range counts characters but substr wants bytes, so both ends are converted.
  const size_t offset = s.Offset(begin);
  return s.Same(s.text.substr(offset, s.Offset(end) - offset));
}

// The same range, counted in bytes. It also serves bit_substr, because a bit string keeps one byte
// for each bit, as bit_length counts them too.
Bytes UnitsOf(const Bytes& bytes, Arguments arguments) {
  const auto [begin, end] = RangeOf(arguments, bytes.size());
  return bytes.substr(begin, end - begin);
}

Result<Value> ChangeCase(const Subject& s, bool upper) {
  if (!IsText(s.family)) return s.Same(s.text);
  const admintool::UTCollation& collation = s.rules.collation(s.family);
  return s.Same(upper ? collation.str_toupper(s.text) : collation.str_tolower(s.text));
}

Bytes WithoutLeadingBlanks(std::string_view text) {
  // For a text of nothing but blanks the search gives npos, and substr would throw. The minimum
  // turns that into the end of the text, and so an empty result.
  return Bytes(text.substr(std::min(text.find_first_not_of(' '), text.size())));
}

Result<Value> Locate(const Subject& s) {
  const Bytes wanted = TRY(s.Other(1));
  size_t position = s.arguments.size() > 2 ? std::max<size_t>(s.Count(2), 1) : 1;
  // An empty string is found at 1, wherever the search was to start. MatchAt would never report
  // it.
  if (wanted.empty()) return Value::Integer(1, kCount);
  // `at` counts bytes and `position` characters, and they must advance together. The answer counts
  // from the start of the string, not of the search: locate('abcabc', 'b', 3) gives 5.
  for (size_t at = s.Offset(position - 1); at < s.text.size();
       at += s.CharacterAt(at), ++position) {
    if (s.MatchAt(at, wanted)) return Value::Integer(static_cast<int64_t>(position), kCount);
  }
  return Value::Integer(0, kCount);
}

Result<Value> Replace(const Subject& s) {
  const Bytes wanted = TRY(s.Other(1));
  const Bytes replacement = TRY(s.Other(2));
  Bytes result;
  for (size_t at = 0; at < s.text.size();) {
    const std::optional<size_t> matched = s.MatchAt(at, wanted);
    // Without a match a whole character is copied, so the next comparison cannot begin in the
    // middle of one.
    const size_t size = matched.value_or(s.CharacterAt(at));
    result += matched ? std::string_view(replacement) : std::string_view(s.text).substr(at, size);
    // Moves on in the original text, so a replacement is not searched again: replace('aa', 'a',
    // 'aa') gives 'aaaa' and ends.
    at += size;
    if (result.size() > kMaxLength) return TooLong();
  }
  return s.Same(std::move(result));
}

Result<Value> Repeat(const Subject& s) {
  // Even 1e9 bytes times the largest 32-bit count is about 2.1e18, which a 64-bit size_t holds, so
  // the product can be checked after it is formed.
  const size_t size = s.text.size() * s.Count(1);
  if (size > kMaxLength) return TooLong();
  Bytes result;
  // `size` is a whole multiple of the text, so the loop stops exactly there. For an empty text it
  // is 0 and the loop does not run.
  result.reserve(size);
  while (result.size() < size) result += s.text;
  return s.Same(std::move(result));
}

Result<Value> Like(Frame& frame, Arguments arguments) {
  // The escape has a say in the family too. All three must be in the same one, because the matcher
  // compares them with a single set of rules.
  const Domain domain = StringDomain(JoinedFamily(arguments));
  const Bytes escape = arguments.size() > 2 ? TRY(BytesAs(frame, arguments[2], domain)) : "";
  const Bytes text = TRY(BytesAs(frame, arguments[0], domain));
  const Bytes pattern = TRY(BytesAs(frame, arguments[1], domain));
  return Value::Integer(IsLike(text, pattern, escape, FamilyOf(domain), frame.session.text()),
                        Domain::kBit);
}

Result<const admintool::CharsetInfo*> CharsetNamed(Frame& frame, const Value& label) {
  const std::string& name = label.bytes();
  if (SameName(name, "char_charset") || SameName(name, "db_charset")) {
    return frame.session.text().charset();
  }
  if (SameName(name, "nchar_charset")) return admintool::UTLocale::UTF8();
  return GetCharset(name);
}

// Converts a string to `to`, from the character set that argument `label` names, else from its own.
Result<Value> Recoded(const Subject& s, const admintool::CharsetInfo* to, size_t label,
                      Domain domain) {
  // Without a label, national text is read as UTF-8 and everything else, binaries included, as
  // being in the session's character set. `label` is the position of an optional argument, and it
  // may lie past the end.
  const admintool::CharsetInfo* from =
      s.family == Family::kNationalText ? admintool::UTLocale::UTF8() : s.rules.charset();
  if (label < s.arguments.size()) from = TRY(CharsetNamed(s.frame, s.arguments[label]));
  return Value::Bytes(Recode(s.text, to, from), domain);
}

Value Size(size_t size) { return Value::Integer(static_cast<int64_t>(size), kCount); }

void Add(Registry& registry, std::initializer_list<const char*> names, const Function& function) {
  for (const char* name : names) registry.AddFunction(name, function);
}

void RegisterParts(Registry& registry) {
  using R = Result<Value>;
  Add(registry, {"substr", "substring"}, OnString({kCount, kCount}, PartOfFirst, Substring, 1));
  Add(registry, {"byte_substr"},
      OnString(
          {kCount, kCount}, PartOfFirst,
          [](const Subject& s) -> R { return s.Same(UnitsOf(s.text, s.arguments)); }, 1));
  Add(registry, {"left"}, OnString({kCount}, PartOfFirst, [](const Subject& s) -> R {
        return s.Same(s.text.substr(0, s.Offset(s.Count(1))));
      }));
  Add(registry, {"right"}, OnString({kCount}, PartOfFirst, [](const Subject& s) -> R {
        // The minimum keeps the unsigned subtraction from wrapping: right('abc', 5) starts at 0
        // and gives all of it.
        return s.Same(s.text.substr(s.Offset(s.Length() - std::min(s.Length(), s.Count(1)))));
      }));
  Add(registry, {"ltrim"}, OnString({}, PartOfFirst, [](const Subject& s) -> R {
        return s.Same(WithoutLeadingBlanks(s.text));
      }));
  Add(registry, {"rtrim"}, OnString({}, PartOfFirst, [](const Subject& s) -> R {
        return s.Same(Bytes(WithoutTrailingBlanks(s.text)));
      }));
  Add(registry, {"trim"}, OnString({}, PartOfFirst, [](const Subject& s) -> R {
        return s.Same(WithoutLeadingBlanks(WithoutTrailingBlanks(s.text)));
      }));
  Add(registry, {"bit_substr"},
      {.parameters = {Domain::kLongVarBit, kCount, kCount},
       .optional = 1,
       .result = Returns(Domain::kLongVarBit),
       .body = [](Frame&, Arguments arguments) {
         return Value::Bytes(UnitsOf(arguments[0].bytes(), arguments), Domain::kLongVarBit);
       }});
}

void RegisterMeasures(Registry& registry) {
  using R = Result<Value>;
  Add(registry, {"length", "char_length"},
      OnString({}, Returns(kCount), [](const Subject& s) -> R { return Size(s.Length()); }));
  Add(registry, {"byte_length", "datalength"},
      OnString({}, Returns(kCount), [](const Subject& s) -> R { return Size(s.text.size()); }));
  Add(registry, {"bit_length"},
      {.parameters = {Domain::kLongVarBit},
       .result = Returns(kCount),
       .body = [](Frame&, Arguments arguments) { return Size(arguments[0].bytes().size()); }});
  Add(registry, {"ascii"}, OnString({}, Returns(kCount), [](const Subject& s) -> R {
        // The first byte, not the first character. The cast keeps bytes above 127 positive, and an
        // empty string gives 0, since text[0] is then the terminating null.
        return Size(static_cast<unsigned char>(s.text[0]));
      }));
  Add(registry, {"locate"}, OnString({kAny, kCount}, Returns(kCount), Locate, 1));
  Add(registry, {"like"},
      {.parameters = {kAny, kAny, kAny},
       .optional = 1,
       .result = Returns(Domain::kBit),
       .body = Like});
}

void RegisterConversions(Registry& registry) {
  using R = Result<Value>;
  Add(registry, {"to_nchar"},
      OnString(
          {kText}, Returns(Domain::kLongNVarchar),
          [](const Subject& s) {
            return Recoded(s, admintool::UTLocale::UTF8(), 1, Domain::kLongNVarchar);
          },
          1));
  Add(registry, {"to_char"},
      OnString(
          {kText}, Returns(kText),
          [](const Subject& s) { return Recoded(s, s.rules.charset(), 1, kText); }, 1));
  // Gives a binary, because bytes in a freely chosen character set need not fit either of the text
  // families.
  Add(registry, {"csconvert"},
      OnString(
          {kText, kText}, Returns(Domain::kLongBinary),
          [](const Subject& s) -> R {
            return Recoded(s, TRY(CharsetNamed(s.frame, s.arguments[1])), 2, Domain::kLongBinary);
          },
          1));
  Add(registry, {"char"},
      {.parameters = {Domain::kTinyInt},
       .result = ReturnsVarchar(1),
       .body = [](Frame&, Arguments arguments) {
         // One byte, whatever the character set: the counterpart of ascii.
         return Value::Text(Bytes(1, static_cast<char>(arguments[0].integer())));
       }});
  // Not stable, since each call makes a new value and one result cannot stand in for another.
  Add(registry, {"newid"},
      {.result = Returns(Domain::kUuid), .stable = false, .body = [](Frame&, Arguments) {
         const admintool::UuidBytes uuid = admintool::UUIDGen();
         return Value::Bytes({uuid.begin(), uuid.end()}, Domain::kUuid);
       }});
}

}  // namespace

void RegisterStringFunctions(Registry& registry) {
  Add(registry, {"string"},
      {.parameters = {kAny},
       .variadic = true,
       .result = JoinedType,
       .takes_null = true,
       .body = Join});
  Add(registry, {"upper", "ucase"},
      OnString({}, PartOfFirst, [](const Subject& s) { return ChangeCase(s, true); }));
  Add(registry, {"lower", "lcase"},
      OnString({}, PartOfFirst, [](const Subject& s) { return ChangeCase(s, false); }));
  Add(registry, {"replace"}, OnString({kAny, kAny}, LongOfFirst, Replace));
  Add(registry, {"repeat"}, OnString({kCount}, LongOfFirst, Repeat));
  RegisterParts(registry);
  RegisterMeasures(registry);
  RegisterConversions(registry);
}

}  // namespace dbserver
