// The stated forms and limits. test_decimal.py checks the values of random operations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "locale/decimal/conversions.h"

namespace admintool {
namespace {

using testing::ElementsAre;
using Bytes = std::vector<uint8_t>;

// Uses the highest precision, so that reading a literal does not round it.
ap Num(std::string_view text) { return s_to_num(text, ap::kMaxDigits); }
Bytes Form(const ap& a) { return {a.bytes().begin(), a.bytes().end()}; }

std::optional<ap> Read(const Bytes& bytes) {
  ByteReader reader(bytes);
  return ReadNum(reader);
}

// The bytes are a count, a sign and exponent byte, then base-100 digits from the lowest up. The
// top bit marks a positive number, and the other bits hold the exponent of the lowest digit plus
// 0x40. So 123.45 is 45, 23, 1 with exponent -1, hence 0xBF. Zero and null have no digits and are
// unchanged by negation.
TEST(Decimal, ByteForm) {
  EXPECT_THAT(Form(Num("-1")), ElementsAre(1, 0x40, 1));
  EXPECT_THAT(Form(Num("123.45")), ElementsAre(3, 0xBF, 45, 23, 1));
  EXPECT_THAT(Form(negnum(Num("-0"))), ElementsAre(0, 0x81));
  EXPECT_THAT(Form(negnum(ap::Null())), ElementsAre(0, 0x80));
}

TEST(Decimal, OutsideBytesAreCheckedAndNormalised) {
  // Zero digits at both ends are removed. Dropping the low one raises the exponent from 0xC0 to
  // 0xC1, so 7 times 100 is still 700.
  EXPECT_THAT(Form(Read({3, 0xC0, 0, 7, 0}).value()), ElementsAre(1, 0xC1, 7));
  EXPECT_TRUE(Read({1, 0x00, 5})->is_null());
  // A base-100 digit stops at 99. The next two inputs end before the digits they announce or
  // before the exponent byte.
  EXPECT_FALSE(Read({1, 0xC0, 100}));
  EXPECT_FALSE(Read({2, 0xC0, 1}));
  EXPECT_FALSE(Read({0}));
}

TEST(Decimal, NullSpreadsAndComparesAsZero) {
  const ap null = ap::Null(), one = Num("1");
  for (const auto operation : {_add_num, _sub_num, _mul_num, _div_num}) {
    EXPECT_TRUE(operation(null, one, 10).is_null());
    EXPECT_TRUE(operation(one, null, 10).is_null());
  }
  EXPECT_TRUE(round_num(null, 5, 0, 5).is_null());
  EXPECT_EQ(cmpnum(null, ap{}), 0);
  EXPECT_GT(cmpnum(null, Num("-2")), 0);
  EXPECT_FALSE(numisl(null) || numisul(null) || numisll(null) || numisull(null));
  // The pattern is a NaN, which is unequal even to itself, so only the bits can be compared.
  EXPECT_EQ(std::bit_cast<uint64_t>(numtod(null)), 0x7FFFFFFFFFFFFFFFU);
}

TEST(Decimal, NoDigitIsLostThatThePrecisionCanHold) {
  // The last place a number can hold is the 126th, so two zeros and 124 threes use all of them.
  EXPECT_EQ(NumToString(div_num(Num("1"), Num("300"), 64)), ".00" + std::string(124, '3'));
  EXPECT_EQ(NumToString(div_num(Num("1e-126"), Num("2e-126"), 5)), ".5");
  // Precision counts base-100 digits here: five hold the ten nines exactly. Taking 1 from 1e20
  // would need ten, so that result rounds back to 1e20.
  EXPECT_EQ(NumToString(sub_num(Num("1e10"), Num("1"), 5)), "9999999999");
  EXPECT_EQ(NumToString(sub_num(Num("1e20"), Num("1"), 5)), "100000000000000000000");
  EXPECT_EQ(NumToString(_div_num(Num("-1"), Num("3"), 8)), "-.3333333333");
}

TEST(Decimal, CountsDigits) {
  // Digits are counted from the stored base-100 form without its empty low pairs. 1000 is the pair
  // 10 times 100, which gives 2 digits but 4 before the point; 100 is the single digit 1.
  const struct {
    const char* text;
    unsigned digits, before, scale;
  } cases[] = {{"0", 0, 0, 0},    {"123.45", 5, 3, 2}, {"12.5", 3, 2, 1}, {"10", 2, 2, 0},
               {"1000", 2, 4, 0}, {"100", 1, 3, 0},    {".005", 1, 0, 3}};
  for (const auto& c : cases) {
    // A value that no case expects shows that the scale really is written.
    unsigned scale = 99;
    EXPECT_EQ(precscale(Num(c.text), &scale), c.digits) << c.text;
    EXPECT_EQ(scale, c.scale) << c.text;
    EXPECT_EQ(ilenscale(Num(c.text), nullptr), c.before) << c.text;
  }
}

TEST(DecimalText, FitsItsWidth) {
  // The width leaves out the terminator, and extra places are cut, not rounded: 123.45 to one
  // place is 123.4. Zero places means no fixed number, so the fraction runs as far as the width
  // allows. A whole part that is too long changes to exponent form, or to nothing when that does
  // not fit either.
  const struct {
    const char* number;
    unsigned width, places;
    std::string_view text;  // empty when nothing may be written
  } cases[] = {
      {"123.45", 20, 1, "123.4"},
      {"123.45", 20, 4, "123.4500"},
      {"123.45", 5, 0, "123.4"},
      {"123.45", 4, 0, "123"},
      {"0", 20, 2, "0.00"},
      {"-1.5", 2, 0, "-1"},
      {"-1.5", 1, 0, ""},
      {"-.5", 2, 0, ""},
      {"1e20", 10, 0, "1E20"},
      {"1e21", 10, 0, "1E21"},
      {"1e20", 8, 0, ""},
      {"123456789012", 9, 0, "1.2E11"},
      {"123456789012", 12, 0, "123456789012"},
      {"-1234567e120", 10, 0, "-1.23E126"},
      {"1e999", 1, 0, "?"},
      {"1e999", 0, 0, ""},
  };
  for (const auto& c : cases) {
    std::vector<char> text(c.width + 1, '#');
    EXPECT_EQ(numtos2(Num(c.number), text.data(), c.width, c.places), c.text.size()) << c.number;
    EXPECT_EQ(std::string_view(text.data(), c.text.size()), c.text);
    // When nothing fits, not even a terminator is written, so a caller has to look at the returned
    // length before using the buffer.
    EXPECT_EQ(text[c.text.size()], c.text.empty() ? '#' : '\0') << c.number;
  }
}

TEST(DecimalText, ParsesAsFarAsItCan) {
  // The last column is how many characters were consumed. An "e" without digits after it is left
  // unread, so "1e+x" uses 1. Exponents too large to store still count as read and end in "?" or
  // zero. In the last two rows the long run of zeros and the exponent cancel, so the range may be
  // judged only after both are combined.
  const struct {
    std::string text;
    const char* value;
    size_t used;
  } cases[] = {
      {"  -12.50e1x", "-125", 10},
      {"1e", "1", 1},
      {"1e+x", "1", 1},
      {"1.2.3", "1.2", 3},
      {"5.", "5", 2},
      {"abc", "0", 0},
      {" -.e5", "0", 0},
      {"+-1", "0", 0},
      {"   ", "0", 3},
      {"1e99999999999999999999", "?", 22},
      {"1e-99999999999999999999", "0", 23},
      {"0e99999999999999999999", "0", 22},
      {"1" + std::string(2000, '0') + "e-1999", "10", 2007},
      {"." + std::string(2000, '0') + "7e2001", "7", 2007},
  };
  for (const auto& c : cases) {
    size_t used = 99;
    EXPECT_EQ(NumToString(s_to_num(c.text, 16, &used)), c.value) << c.text;
    EXPECT_EQ(used, c.used) << c.text;
  }
}

TEST(DecimalText, ColumnValuesAreRoundedAndMustFit) {
  EXPECT_EQ(NumToString(stonum(" 12.345 ", 5, 2, 30).value()), "12.35");
  // Rounding comes before the check of the precision: 99.995 becomes 100.00, which fits five
  // digits but not the four allowed below.
  EXPECT_EQ(NumToString(stonum("99.995", 5, 2, 30).value()), "100");
  for (const char* text : {"99.995", "100", "1 2", "x", "1e999"}) {
    EXPECT_FALSE(stonum(text, 4, 2, 30)) << text;
  }
}

TEST(PackedDecimal, RefusesWhatIsNoNumber) {
  // Each half byte is a decimal digit except the last, which is the sign: 01234 with scale 2 is
  // 12.34.
  EXPECT_EQ(NumToString(pack_to_num(Bytes{0x01, 0x23, 0x4F}, 5, 2, 16)), "12.34");
  // In turn: a sign that is not accepted, a digit above 9, and two bytes where five digits and a
  // sign need three.
  for (const Bytes& pack : {Bytes{0x01, 0x23, 0x4A}, Bytes{0x01, 0xA3, 0x4C}, Bytes{0x01, 0x2C}}) {
    EXPECT_TRUE(pack_to_num(pack, 5, 2, 16).is_null());
  }
  Bytes pack(2, 0xEE);
  EXPECT_FALSE(numtopack(Num("1"), pack, 5, 2));
  EXPECT_TRUE(numtopack(ap::Null(), pack, 3, 1));
  // Null is packed as zero and counts as fitting, so it cannot be told from zero afterwards.
  EXPECT_THAT(pack, ElementsAre(0x00, 0x0C));
}

TEST(DecimalDouble, BinaryNoiseIsRoundedAway) {
  // Sixteen significant digits are kept. That turns the nearest double to 0.1 back into .1, but 2
  // to the power 55, which has 17 digits, ends in 970 instead of 968. Too small a value becomes
  // zero; too large a one, an infinity or a NaN becomes "?".
  const std::pair<double, const char*> cases[] = {
      {0.1, ".1"},
      {-0.3, "-.3"},
      {123.45, "123.45"},
      {1e22, "10000000000000000000000"},
      {4503599627370497.0, "4503599627370497"},
      {36028797018963968.0, "36028797018963970"},
      {-36028797018963968.0, "-36028797018963970"},
      {-0.0, "0"},
      {1e-200, "0"},
      {1e130, "?"},
      {1e300, "?"},
      {NAN, "?"},
      {-INFINITY, "?"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(NumToString(dtonum(value, 16)), text);
}

}  // namespace
}  // namespace admintool
