// Exact decimals to and from text.
#include <algorithm>
#include <charconv>

#include "locale/decimal/conversions.h"
#include "locale/decimal/digits.h"

namespace admintool {

using namespace decimal;

namespace {

// What the exponent form sets aside for all but the digits after the point.
constexpr unsigned kExponentFormOverhead = 8;
// The exponent form serves only numbers with more integer digits than the width, so the exponent
// is positive and at most 2 * (127 + 255 - 64) - 1 = 635.
constexpr int kMaxExponentLength = 3;

// Far beyond any exponent that a text's own length could make up for.
constexpr int64_t kExponentCeiling = int64_t{1} << 48;

char* WritePlaces(char* out, const ap& a, int64_t first_place, int64_t count) {
  for (int64_t i = 0; i < count; ++i) *out++ = '0' + DigitAtPlace(a, first_place - i);
  return out;
}

// `before` digits from the place `first_place` down, and `after` more behind a point.
char* WriteMantissa(char* out, const ap& a, int first_place, int before, int64_t after) {
  if (a.is_negative()) *out++ = '-';
  out = WritePlaces(out, a, first_place, before);
  if (after > 0) *out++ = '.';
  return WritePlaces(out, a, first_place - before, after);
}

char* WriteExponentForm(char* out, const ap& a, unsigned width) {
  const int exponent = HighestPlace(a);
  // Cuts, never rounds, and shows no zeros past the last stored digit: 1234567890123 in width 10
  // has room for two digits and becomes 1.23E12.
  const int64_t after = std::min<int64_t>(width - kExponentFormOverhead, exponent - LowestPlace(a));
  out = WriteMantissa(out, a, exponent, 1, after);
  *out++ = 'E';
  return std::to_chars(out, out + kMaxExponentLength, exponent).ptr;
}

// The end of what was written; `out` itself when the number cannot be shown.
char* WriteNumber(char* out, const ap& a, unsigned width, unsigned places) {
  if (a.is_null()) {
    if (width > 0) *out++ = '?';
    return out;
  }
  unsigned scale = 0;
  // Zero shows one digit, but a fraction has none before the point, so 0.5 is written as .5.
  const int before = a.is_zero() ? 1 : ilenscale(a, &scale);
  const unsigned required = before + a.is_negative();
  if (required > width) {
    return width > kExponentFormOverhead ? WriteExponentForm(out, a, width) : out;
  }
  // One character is kept for the point. 3.14159 in width 5 has room for three places and becomes
  // 3.141.
  const unsigned room = required < width ? width - required - 1 : 0;
  const unsigned after = std::min(places > 0 ? places : scale, room);
  return before == 0 && after == 0 ? out : WriteMantissa(out, a, before - 1, before, after);
}

// The Take functions remove what they read from the front of the text.
bool TakeChar(std::string_view& text, char c) {
  if (!text.starts_with(c)) return false;
  text.remove_prefix(1);
  return true;
}

void TakeBlanks(std::string_view& text) {
  // In a text of blanks alone the search gives npos, and the minimum then removes everything.
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
}

// True for a minus.
bool TakeSign(std::string_view& text) { return !TakeChar(text, '+') && TakeChar(text, '-'); }

std::string_view TakeDigits(std::string_view& text) {
  size_t count = 0;
  while (count < text.size() && text[count] >= '0' && text[count] <= '9') ++count;
  const std::string_view digits = text.substr(0, count);
  text.remove_prefix(count);
  return digits;
}

int64_t TakeExponent(std::string_view& text) {
  // Works on a copy, so that an E without digits after it stays in the text: "5Ex" is read as 5
  // and leaves "Ex".
  std::string_view rest = text;
  if (!TakeChar(rest, 'e') && !TakeChar(rest, 'E')) return 0;
  const bool negative = TakeSign(rest);
  const std::string_view digits = TakeDigits(rest);
  if (digits.empty()) return 0;
  text = rest;
  int64_t value = 0;
  // The cap at each step keeps the next multiplication by ten within 64 bits, however many digits
  // there are.
  for (const char c : digits) value = std::min(value * 10 + (c - '0'), kExponentCeiling);
  return negative ? -value : value;
}

ap TakeNumber(std::string_view& text, unsigned max_prec) {
  std::string_view rest = text;
  TakeBlanks(rest);
  // Blanks alone are used up and give zero. Any other text without digits is left as it was,
  // though the result is zero too.
  if (rest.empty()) text = rest;
  const bool negative = TakeSign(rest);
  const std::string_view whole = TakeDigits(rest);
  const std::string_view fraction = TakeChar(rest, '.') ? TakeDigits(rest) : "";
  if (whole.empty() && fraction.empty()) return {};

  // The collector needs the place of the first digit, so the exponent is read before any digit is
  // added. For "12.5E3" that place is 3 + 2 - 1 = 4, which makes 12500.
  DigitCollector collector(TakeExponent(rest) + std::ssize(whole) - 1);
  for (const char c : whole) collector.Add(c - '0');
  for (const char c : fraction) collector.Add(c - '0');
  text = rest;
  return collector.Finish(negative, max_prec);
}

}  // namespace

// The buffer needs `width` + 1 bytes, for the terminator. When nothing can be shown it is left
// untouched, without a terminator, and the result is 0.
size_t numtos2(const ap& a, char* text, unsigned width, unsigned places) {
  char* const end = WriteNumber(text, a, width, places);
  if (end != text) *end = '\0';
  return end - text;
}

std::string NumToString(const ap& a, unsigned places) {
  unsigned scale;
  const unsigned before = std::max(ilenscale(a, &scale), 1U);
  const unsigned after = places > 0 ? places : scale;
  // Enough for the plain form in full. A fraction uses one character less, as it has no digit
  // before the point, and the resize takes that off.
  std::string text(size_t{a.is_negative()} + before + (after > 0) + after, '\0');
  text.resize(numtos2(a, text.data(), text.size(), places));
  return text;
}

ap s_to_num(std::string_view text, unsigned max_prec, size_t* len_used) {
  std::string_view rest = text;
  ap result = TakeNumber(rest, max_prec);
  if (len_used != nullptr) *len_used = text.size() - rest.size();
  return result;
}

std::optional<ap> stonum(std::string_view text, unsigned num_prec, unsigned num_scale,
                         unsigned max_prec) {
  const unsigned precision = Base100Precision(max_prec);
  ap number = TakeNumber(text, precision);
  TakeBlanks(text);
  // Text left over means that something other than a number was there. Empty or blank text leaves
  // nothing and counts as zero.
  if (number.is_null() || !text.empty()) return std::nullopt;

  unsigned scale;
  const unsigned before = ilenscale(number, &scale);
  // The extra digit of precision leaves room for a carry: 9.99 at scale 1 becomes 10, which would
  // otherwise be NULL.
  if (scale > num_scale) number = round_num(number, before + num_scale + 1, num_scale, precision);
  // The integer digits are counted again because rounding may have added one. The 64-bit sum
  // cannot wrap.
  if (num_prec < uint64_t{num_scale} + ilenscale(number, nullptr)) return std::nullopt;
  return number;
}

}  // namespace admintool
