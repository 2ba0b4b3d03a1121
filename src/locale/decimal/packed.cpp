// Exact decimals to and from packed decimal.
#include "locale/decimal/conversions.h"
#include "locale/decimal/digits.h"

namespace admintool {

using namespace decimal;

namespace {

constexpr int kPlus = 0xC;
constexpr int kMinus = 0xD;
constexpr int kUnsigned = 0xF;

// The half-bytes before the sign. Under an even precision the first is a pad, but still counts.
int64_t DigitCount(unsigned prec) { return 2 * PackedSize(prec) - 1; }

// The high half of a byte comes first. DigitCount is odd, so the sign at that index is the low
// half of the last byte.
int HalfByte(ByteView pack, int64_t index) {
  return index % 2 == 0 ? pack[index / 2] >> 4 : pack[index / 2] & 0xF;
}

}  // namespace

ap pack_to_num(ByteView pack, unsigned prec, unsigned scale, unsigned max_prec) {
  if (pack.size() < PackedSize(prec)) return ap::Null();
  const int64_t count = DigitCount(prec);
  const int sign = HalfByte(pack, count);
  if (sign != kPlus && sign != kMinus && sign != kUnsigned) return ap::Null();

  // The place of the first half-byte. With five digits and scale 2 it is 2, so 12345 reads as
  // 123.45.
  DigitCollector collector(count - 1 - scale);
  for (int64_t i = 0; i < count; ++i) {
    const int digit = HalfByte(pack, i);
    if (digit > 9) return ap::Null();
    collector.Add(digit);
  }
  return collector.Finish(sign == kMinus, max_prec);
}

bool numtopack(const ap& num, MutableByteView pack, unsigned prec, unsigned scale) {
  const size_t size = PackedSize(prec);
  if (pack.size() < size) return false;
  const int sign = num.is_negative() ? kMinus : kPlus;
  int64_t place = DigitCount(prec) - 1 - scale;
  for (size_t i = 0; i < size; ++i, place -= 2) {
    // Places that the number lacks are written as 0, so NULL packs like zero. Digits below the
    // scale are cut.
    pack[i] = DigitAtPlace(num, place) << 4 | (i + 1 < size ? DigitAtPlace(num, place - 1) : sign);
  }
  // The pack is already filled when this gives false, and a digit in the pad of an even precision
  // also counts as too many.
  return FitsBeforePoint(num, prec, scale);
}

}  // namespace admintool
