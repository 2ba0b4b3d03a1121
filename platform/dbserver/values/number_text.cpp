/*
 * Reads numbers from text, writes them back and carries decimals in and out of the arithmetic
 * library. Parsing tries the exact forms from the narrowest up and turns to a double only when
 * none fits. Decimals live as text: DecimalDigits splits such a text into views, and DecimalText
 * puts the parts together in one normal form, with a digit before the point and no minus on zero.
 * Both parsing and FromExact pass their decimals through this pair.
 */
#include "dbserver/values/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "base/text/ascii.h"
#include "locale/decimal/conversions.h"

namespace dbserver {
namespace {

// The shortest form of a double takes at most 24 characters, so to_chars does not run out of room.
constexpr size_t kMaxRealText = 32;
constexpr size_t kMaxShownText = 40;

template <typename Number>
std::optional<Number> ReadWhole(std::string_view text) {
  Number number{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The number must use up the whole text. For "1.5" from_chars succeeds but stops at the point,
  // which counts as a failure here.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

template <typename Real>
std::string RealText(Real number) {
  std::array<char, kMaxRealText> text{};
  return {text.data(), std::to_chars(text.data(), text.data() + text.size(), number).ptr};
}

bool AllDigits(std::string_view text) { return std::ranges::all_of(text, admintool::IsAsciiDigit); }

std::optional<Value> ReadExact(std::string_view text) {
  if (const auto number = ReadWhole<int64_t>(text)) {
    // 2147483647 is still an integer, 2147483648 becomes a bigint, and 9223372036854775808 fails
    // this read and goes on to the unsigned one.
    const bool small = *number >= INT32_MIN && *number <= INT32_MAX;
    return Value::Integer(*number, small ? Domain::kInteger : Domain::kBigInt);
  }
  if (const auto number = ReadWhole<uint64_t>(text)) return Value::Unsigned(*number);
  const DecimalDigits digits(text);
  // AllDigits is true for empty parts, so a separate test has to reject "", "-" and ".". An
  // exponent fails the digit test, and a number with more than kMaxPrecision digits is turned down
  // too; both are then tried as a double.
  if (!AllDigits(digits.whole) || !AllDigits(digits.fraction) ||
      std::ranges::none_of(text, admintool::IsAsciiDigit) ||
      digits.whole.size() + digits.fraction.size() > kMaxPrecision) {
    return std::nullopt;
  }
  return Value::Bytes(DecimalText(digits.negative, digits.whole, digits.fraction, 0),
                      Domain::kNumeric);
}

}  // namespace

Result<Value> ParseNumber(std::string_view text) {
  while (!text.empty() && admintool::IsAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && admintool::IsAsciiSpace(text.back())) text.remove_suffix(1);
  // from_chars takes no plus sign, so it is dropped here. "+-5" keeps its plus and is therefore
  // refused instead of being read as -5.
  if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
  if (std::optional<Value> exact = ReadExact(text)) return std::move(*exact);

  double real = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), real);
  const std::string_view shown = text.substr(0, kMaxShownText);
  if (error == std::errc::result_out_of_range) {
    return Fail(Code::kOutOfRange, "The number ", shown, " is out of range.");
  }
  // from_chars also accepts "inf" and "nan", which the test for a finite number keeps out.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(real)) {
    return Fail(Code::kConversion, "Cannot convert '", shown, "' to a number.");
  }
  return Value::Real(real);
}

std::string NumberToText(const Value& number) {
  switch (number.family()) {
    case Family::kInteger:
      return std::to_string(number.integer());
    case Family::kUnsignedBig:
      return std::to_string(number.unsigned_integer());
    case Family::kReal:
      // A float is narrowed first to get its own shortest digits: 0.1 would otherwise print as
      // 0.10000000149011612.
      return number.domain() == Domain::kFloat ? RealText(static_cast<float>(number.real()))
                                               : RealText(number.real());
    default:
      return number.bytes();
  }
}

// "-007.50" splits into negative, "7" and "50"; "0" leaves both parts empty. The parts are views,
// so the text must outlive them.
DecimalDigits::DecimalDigits(std::string_view text) : negative(text.starts_with('-')) {
  text.remove_prefix(negative ? 1 : 0);
  text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
  const size_t point = text.find('.');
  whole = text.substr(0, point);
  if (point != std::string_view::npos) fraction = text.substr(point + 1);
}

// Expects `whole` without leading zeros, since an empty one stands for 0. Places are padded but
// not cut: "1" and "5" at scale 3 give "1.500", while a longer fraction stays as it is.
std::string DecimalText(bool negative, std::string_view whole, std::string_view fraction,
                        size_t scale) {
  const bool zero = whole.empty() && fraction.find_first_not_of('0') == std::string_view::npos;
  std::string text = negative && !zero ? "-" : "";
  text += whole.empty() ? "0" : whole;
  if (!fraction.empty() || scale > 0) {
    text += '.';
    text += fraction;
    text.append(scale - std::min(scale, fraction.size()), '0');
  }
  return text;
}

// The text keeps its digits and adds none exactly when it is as long as DecimalText's.
bool IsPlainDecimal(std::string_view text, const DecimalDigits& digits, size_t scale) {
  if (digits.fraction.size() != scale) return false;
  const bool zero =
      digits.whole.empty() && digits.fraction.find_first_not_of('0') == std::string_view::npos;
  // "-1.50" at scale 2 has 1 + 1 + 3 characters and passes. "-0.00" is one longer than the
  // expected 4, because DecimalText drops the minus of a zero.
  const size_t sign = digits.negative && !zero ? 1 : 0;
  const size_t places = scale > 0 ? scale + 1 : 0;
  return text.size() == sign + std::max<size_t>(digits.whole.size(), 1) + places;
}

admintool::ap ToExact(const Value& number) {
  return admintool::s_to_num(NumberToText(number), kWorkingPrecision);
}

Result<Value> FromExact(const admintool::ap& number, unsigned scale) {
  const admintool::ap rounded =
      admintool::round_num(number, kMaxPrecision + scale, scale, kWorkingPrecision);
  if (rounded.is_null()) return Fail(Code::kOutOfRange, "A number has too many digits.");
  const std::string text = admintool::NumToString(rounded);
  // Splitting and rejoining brings the library's text into normal form: "-.5" at scale 2 becomes
  // "-0.50".
  const DecimalDigits digits(text);
  return Value::Bytes(DecimalText(digits.negative, digits.whole, digits.fraction, scale),
                      Domain::kNumeric);
}

}  // namespace dbserver
