/*
 * Converts values to the integers, reals, texts and blobs that SQLite stores, and back again.
 * Decimals, zoned timestamps and unsigned big integers are recoded on the way so that SQLite's own
 * comparison of integers or bytes puts them in numeric order. Store picks the form and hands it to
 * a sink, which either binds a parameter or returns a function's result; BindRow takes a shorter
 * way to the same forms. ReadValue undoes the recoding by the declared type, so writing and
 * reading must change together. The collations named by CollateClause work only on a connection
 * that has been through RegisterCollations.
 */
#include "dbserver/query/stored_form.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>

#include "base/bytes.h"
#include "dbserver/values/number_text.h"
#include "dbserver/values/text_rules.h"

namespace dbserver {
namespace {

// Flipping this bit maps signed order onto unsigned order and back: as big-endian bytes, -1
// becomes 7F FF .. FF and 0 becomes 80 00 .. 00, so -1 sorts first. Applying it twice restores the
// number.
constexpr uint64_t kTopBit = uint64_t{1} << 63;
constexpr size_t kInstantSize = sizeof(uint64_t);
constexpr size_t kZonedSize = kInstantSize + sizeof(uint16_t);

// A decimal is 0.digits * 10^exponent, and its digits have no zero at either end.
enum DecimalClass : char { kNegative = 1, kZero = 2, kPositive = 3 };
// Keeps the stored exponent unsigned, so that its big-endian bytes sort by size: -1 is stored as
// 7F FF, 0 as 80 00 and 2 as 80 02.
constexpr int kExponentBias = 0x8000;
constexpr size_t kDecimalHeaderSize = 1 + sizeof(uint16_t);

// Its own inverse. The class byte is left alone, since it must still put negative numbers before
// zero and positive ones.
void InvertBehindClass(std::string& stored) {
  for (size_t i = 1; i < stored.size(); ++i) stored[i] = static_cast<char>(~stored[i]);
}

// The room that EncodeDecimalInto may need for a text.
constexpr size_t EncodedRoom(std::string_view text) { return kDecimalHeaderSize + text.size() + 1; }

// The class, the exponent of the first significant digit, and the digits from it to the last
// significant one. The whole part has no leading zeros, so only a number below 1 skips any.
// Writes at `out`, which has EncodedRoom(text), and gives the size: every bound decimal comes
// this way, without a string of its own.
size_t EncodeDecimalInto(std::string_view text, char* out) {
  const DecimalDigits parts(text);
  std::string_view fraction = parts.fraction;
  const auto leading_zeros = [](std::string_view digits) {
    size_t count = 0;
    while (count < digits.size() && digits[count] == '0') ++count;
    return count;
  };
  const auto without_trailing_zeros = [](std::string_view digits) {
    while (!digits.empty() && digits.back() == '0') digits.remove_suffix(1);
    return digits;
  };
  size_t skipped = 0;
  // Only without a whole part do zeros behind the point come before the first significant digit.
  // In 1.05 the zero is significant and has to stay.
  if (parts.whole.empty()) {
    skipped = leading_zeros(fraction);
    fraction.remove_prefix(skipped);
  }
  std::string_view whole = parts.whole;
  // Zeros at the end of the whole part may go only if no fraction digit follows: 1200 and 1200.00
  // both give the digits 12, but 100.5 must keep 1005.
  if (fraction.empty()) {
    whole = without_trailing_zeros(whole);
  } else {
    fraction = without_trailing_zeros(fraction);
    if (fraction.empty()) whole = without_trailing_zeros(whole);
  }
  // Zero is the class byte alone, whatever its sign or scale, so 0.00 and -0 are stored alike and
  // compare equal.
  if (whole.empty() && fraction.empty()) {
    *out = kZero;
    return 1;
  }

  out[0] = parts.negative ? kNegative : kPositive;
  // Counts the whole part before its zeros were cut, so 1200 has the digits 12 and exponent 4, and
  // 12.5 has 125 and exponent 2. For 0.05 one zero was skipped, which gives the digit 5 and
  // exponent -1.
  admintool::StoreBig(out + 1, static_cast<uint16_t>(kExponentBias + parts.whole.size() -
                                                     (parts.whole.empty() ? skipped : 0)));
  char* end = std::copy(whole.begin(), whole.end(), out + kDecimalHeaderSize);
  end = std::copy(fraction.begin(), fraction.end(), end);
  // Among negative numbers the larger magnitude comes first, so exponent and digits are inverted.
  // The end byte becomes FF, higher than any inverted digit: -0.1 ends in CE FF and -0.12 in CE CD
  // FF, which sorts before it.
  if (parts.negative) {
    *end++ = '\0';  // inverted, it puts -0.1 behind -0.12
    for (char* at = out + 1; at != end; ++at) *at = static_cast<char>(~*at);
  }
  return end - out;
}

std::string EncodeDecimal(std::string_view text) {
  std::string stored(EncodedRoom(text), '\0');
  stored.resize(EncodeDecimalInto(text, stored.data()));
  return stored;
}

// Takes the string by value because it is edited in place into the plain digits.
std::string DecodeDecimal(std::string stored, size_t scale) {
  // Covers the single byte of zero, and also anything too short to hold a digit, which the reads
  // below rely on.
  if (stored.size() <= kDecimalHeaderSize) return DecimalText(false, {}, {}, scale);
  const bool negative = stored.front() == kNegative;
  if (negative) {
    InvertBehindClass(stored);
    // Drops the end byte that only negative numbers carry; left in, it would be taken for a digit.
    stored.pop_back();
  }
  // Has to be read before the header is overwritten below.
  const int exponent = admintool::LoadBig<uint16_t>(&stored[1]) - kExponentBias;
  const size_t point = std::max(exponent, 0);
  // The header gives way to the zeros behind the point that encoding skipped: exponent -1 with
  // digit 5 becomes 05, all of it fraction. With exponent 4, the digits 12 are instead filled up
  // to 1200 by the next step, all of it whole part.
  stored.replace(0, kDecimalHeaderSize, std::max(-exponent, 0), '0');
  if (stored.size() < point) stored.resize(point, '0');
  const std::string_view digits = stored;
  return DecimalText(negative, digits.substr(0, point), digits.substr(point), scale);
}

// Eight bytes of instant and then two of zone, both big-endian. The instant comes first because
// CompareInstants looks at nothing else.
std::string EncodeZoned(const Value& value) {
  std::string stored(kZonedSize, '\0');
  admintool::StoreBig(&stored[0], value.unsigned_integer() ^ kTopBit);
  admintool::StoreBig(&stored[kInstantSize], static_cast<uint16_t>(value.zone()));
  return stored;
}

Value DecodeZoned(std::string_view stored) {
  // Bytes of any other length are no stored zoned timestamp and read as null, which also keeps the
  // loads below within the view.
  if (stored.size() != kZonedSize) return Value::Null(Domain::kTimestampWithZone);
  return Value::Zoned(static_cast<int64_t>(admintool::LoadBig<uint64_t>(&stored[0]) ^ kTopBit),
                      static_cast<int16_t>(admintool::LoadBig<uint16_t>(&stored[kInstantSize])));
}

// Calls the one of the sink's functions that fits the value.
template <typename Sink>
auto Store(const Value& value, sqlite3_destructor_type lifetime, const Sink& sink) {
  if (value.is_null()) return sink.Null();
  switch (value.family()) {
    case Family::kReal:
      return sink.Real(value.real());
    case Family::kDecimal: {
      constexpr size_t kShort = 64;  // SQLite copies the bytes, so short ones need no string
      const std::string_view text = value.bytes();
      // The encoded bytes are local to this call, so SQLite must copy them whatever lifetime the
      // caller gave for the value itself.
      if (text.size() > kShort) return sink.Blob(EncodeDecimal(text), SQLITE_TRANSIENT);
      std::array<char, kDecimalHeaderSize + kShort + 1> stored;  // EncodedRoom of the longest
      return sink.Blob({stored.data(), EncodeDecimalInto(text, stored.data())}, SQLITE_TRANSIENT);
    }
    case Family::kZoned:
      // Goes in as text although it is binary, since SQLite applies a collation only to text and
      // the order of instants needs one.
      return sink.Text(EncodeZoned(value), SQLITE_TRANSIENT);
    case Family::kText:
    case Family::kNationalText:
      return sink.Text(value.bytes(), lifetime);
    case Family::kBinary:
    case Family::kUuid:
    case Family::kBits:
      return sink.Blob(value.bytes(), lifetime);
    default:
      return sink.Integer(StoredInteger(value));
  }
}

// The functions return SQLite's result code, which Store passes on. A sink's functions must share
// one return type, since Store deduces its own from them.
struct ParameterSink {
  int Null() const { return sqlite3_bind_null(statement, parameter); }
  int Integer(int64_t number) const { return sqlite3_bind_int64(statement, parameter, number); }
  int Real(double number) const { return sqlite3_bind_double(statement, parameter, number); }
  int Text(std::string_view text, sqlite3_destructor_type lifetime) const {
    return sqlite3_bind_text64(statement, parameter, text.data(), text.size(), lifetime,
                               SQLITE_UTF8);
  }
  int Blob(std::string_view bytes, sqlite3_destructor_type lifetime) const {
    return sqlite3_bind_blob64(statement, parameter, bytes.data(), bytes.size(), lifetime);
  }

  sqlite3_stmt* statement;
  int parameter;
};

struct ResultSink {
  void Null() const { sqlite3_result_null(context); }
  void Integer(int64_t number) const { sqlite3_result_int64(context, number); }
  void Real(double number) const { sqlite3_result_double(context, number); }
  void Text(std::string_view text, sqlite3_destructor_type lifetime) const {
    sqlite3_result_text64(context, text.data(), text.size(), lifetime, SQLITE_UTF8);
  }
  void Blob(std::string_view bytes, sqlite3_destructor_type lifetime) const {
    sqlite3_result_blob64(context, bytes.data(), bytes.size(), lifetime);
  }

  sqlite3_context* context;
};

// What SQLite gives as the bytes of a value's stored form.
std::string StoredText(const Value& value) {
  switch (value.family()) {
    case Family::kReal: {
      std::array<char, 40> text{};
      // The ! flag keeps a digit behind the point, so that 1 gives 1.0 and not the text of an
      // integer.
      sqlite3_snprintf(text.size(), text.data(), "%!.15g", value.real());
      return text.data();
    }
    case Family::kDecimal:
      return EncodeDecimal(value.bytes());
    case Family::kZoned:
      return EncodeZoned(value);
    case Family::kText:
    case Family::kNationalText:
    case Family::kBinary:
    case Family::kUuid:
    case Family::kBits:
      return value.bytes();
    default:
      return std::to_string(StoredInteger(value));
  }
}

std::string_view ViewOf(const void* bytes, int size) {
  return {static_cast<const char*>(bytes), static_cast<size_t>(size)};
}

// The blob is asked for before its size, since asking may convert the value and so change the
// size. An empty blob may come as a null pointer with size 0, which makes an empty view.
std::string_view BytesOf(sqlite3_value* stored) {
  const void* bytes = sqlite3_value_blob(stored);
  return ViewOf(bytes, sqlite3_value_bytes(stored));
}

// The family is a template argument because SQLite hands a collation a single pointer, and that is
// taken by the text rules.
template <Family kFamily>
int CompareTexts(void* text, int a_size, const void* a, int b_size, const void* b) {
  return static_cast<const TextRules*>(text)->Compare(ViewOf(a, a_size), ViewOf(b, b_size),
                                                      kFamily);
}

// Leaves the zone out, so the same instant in two zones compares equal, in unique indexes and
// grouping under this collation too.
int CompareInstants(void*, int a_size, const void* a, int b_size, const void* b) {
  return ViewOf(a, a_size)
      .substr(0, kInstantSize)
      .compare(ViewOf(b, b_size).substr(0, kInstantSize));
}

}  // namespace

// The clause begins with a space so that it can follow an expression directly. Families without
// one are ordered by SQLite's built-in comparison; decimals need no more, as their blobs compare
// byte by byte.
std::string_view CollateClause(Family family) {
  switch (family) {
    case Family::kText:
      return " COLLATE chars";
    case Family::kNationalText:
      return " COLLATE nchars";
    case Family::kZoned:
      return " COLLATE instants";
    default:
      return {};
  }
}

// SQLite keeps the pointer to `text` and is given no destructor for it, so the rules must outlive
// the connection's use of these collations. The names must match those in CollateClause. On a
// failure, collations registered before it stay.
int RegisterCollations(sqlite3* db, const TextRules& text) {
  const std::array collations{std::pair{"chars", &CompareTexts<Family::kText>},
                              std::pair{"nchars", &CompareTexts<Family::kNationalText>},
                              std::pair{"instants", &CompareInstants}};
  for (const auto& [name, compare] : collations) {
    const int result =
        sqlite3_create_collation(db, name, SQLITE_UTF8, const_cast<TextRules*>(&text), compare);
    if (result != SQLITE_OK) return result;
  }
  return SQLITE_OK;
}

// Unsigned values are shifted to fit SQLite's signed integers in order: 0 becomes the lowest
// int64_t, 2^63 becomes 0 and the highest becomes INT64_MAX.
int64_t StoredInteger(const Value& value) {
  if (value.domain() != Domain::kUnsignedBigInt) return value.integer();
  return static_cast<int64_t>(value.unsigned_integer() ^ kTopBit);
}

// Without kCopy, SQLite may point straight into the value's bytes, which must then stay unchanged
// until the parameter is bound anew or the statement is finalized.
int BindValue(sqlite3_stmt* statement, int parameter, const Value& value, Lifetime lifetime) {
  return Store(value, lifetime == Lifetime::kCopy ? SQLITE_TRANSIENT : SQLITE_STATIC,
               ParameterSink{statement, parameter});
}

// The commonest forms are bound here without the general dispatch, for every value of every row of
// an insert; the rest go as BindValue binds them.
int BindRow(sqlite3_stmt* statement, std::span<const Value> values, std::vector<std::string>& rooms,
            int first) {
  // Parameters count from 1 and rooms from 0. With `first` 4 and three values, parameters 4 to 6
  // use rooms 3 to 5, so several rows bound to one statement do not share a room.
  const size_t skipped = static_cast<size_t>(first) - 1;
  if (rooms.size() < skipped + values.size()) rooms.resize(skipped + values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    const Value& value = values[i];
    const int parameter = first + static_cast<int>(i);
    std::string& room = rooms[skipped + i];
    int result = SQLITE_OK;
    if (value.is_null()) {
      result = sqlite3_bind_null(statement, parameter);
    } else {
      switch (value.family()) {
        // Unsigned big integers must not join these cases: they need the flipped bit, which they
        // get through Store in the default case.
        case Family::kInteger:
        case Family::kTimestamp:
        case Family::kTime:
          result = sqlite3_bind_int64(statement, parameter, value.integer());
          break;
        case Family::kText:
        case Family::kNationalText:
          result = sqlite3_bind_text64(statement, parameter, value.bytes().data(),
                                       value.bytes().size(), SQLITE_STATIC, SQLITE_UTF8);
          break;
        case Family::kDecimal: {
          const std::string_view text = value.bytes();
          // Sized for the longest outcome, then cut to what was written. The string keeps its
          // capacity, so later rows seldom allocate. SQLite is given a pointer into it without a
          // copy, so the room must stay untouched until the statement has run.
          room.resize(EncodedRoom(text));
          room.resize(EncodeDecimalInto(text, room.data()));
          result =
              sqlite3_bind_blob64(statement, parameter, room.data(), room.size(), SQLITE_STATIC);
          break;
        }
        case Family::kZoned:
          room = EncodeZoned(value);
          result = sqlite3_bind_text64(statement, parameter, room.data(), room.size(),
                                       SQLITE_STATIC, SQLITE_UTF8);
          break;
        default:
          result = Store(value, SQLITE_STATIC, ParameterSink{statement, parameter});
          break;
      }
    }
    if (result != SQLITE_OK) return result;
  }
  return SQLITE_OK;
}

// SQLite copies the bytes, so `value` may go as soon as this returns.
void ReturnValue(sqlite3_context* context, const Value& value) {
  Store(value, SQLITE_TRANSIENT, ResultSink{context});
}

// Decides who can take a stored value as it is: kConverted marks the forms that were recoded or
// are not an integer or bytes. A family whose encoding changes has to change here as well.
Reading ReadingOf(Family family) {
  switch (family) {
    case Family::kInteger:
    case Family::kTimestamp:
    case Family::kTime:
      return Reading::kWord;
    case Family::kUnsignedBig:
    case Family::kReal:
    case Family::kDecimal:
    case Family::kZoned:
      return Reading::kConverted;
    default:
      return Reading::kBytes;
  }
}

// Gives a value that was not read from SQLite the shape that ReadValue would give it after
// storing. The decimal makes the round trip through its stored form, which drops zeros at the ends
// and then applies the scale of the type: 12.50 passes through the digits 125 with exponent 2.
void Restore(Value& value, const Type& type) {
  if (value.is_null()) return value.SetNull(type.domain);
  if (type.family() == Family::kUnknown) return value.SetBytes(StoredText(value), type.domain);
  if (type.family() != Family::kDecimal) return;
  value.SetBytes(DecodeDecimal(EncodeDecimal(value.bytes()), type.scale), type.domain);
}

// The declared type decides the reading, not the storage class that SQLite reports, except that a
// null is null in any type and takes the type's domain.
void ReadValue(sqlite3_value* stored, const Type& type, Value& value) {
  if (sqlite3_value_type(stored) == SQLITE_NULL) return value.SetNull(type.domain);
  switch (ReadingOf(type.family())) {
    case Reading::kWord:
      return value.SetInteger(sqlite3_value_int64(stored), type.domain);
    case Reading::kBytes:
      return value.SetBytes(BytesOf(stored), type.domain);
    case Reading::kConverted:
      break;
  }
  switch (type.family()) {
    case Family::kUnsignedBig:
      // Undoes the flip made by StoredInteger.
      value = Value::Unsigned(static_cast<uint64_t>(sqlite3_value_int64(stored)) ^ kTopBit);
      return;
    case Family::kReal:
      value = Value::Real(sqlite3_value_double(stored), type.domain);
      return;
    case Family::kDecimal:
      return value.SetBytes(DecodeDecimal(std::string(BytesOf(stored)), type.scale), type.domain);
    // ReadingOf marks just four families as converted and the other three are handled above.
    // Another one added there would land here and be decoded as a zoned timestamp.
    default:  // Family::kZoned
      value = DecodeZoned(BytesOf(stored));
      return;
  }
}

}  // namespace dbserver
