// Exact decimals to and from text, packed decimal and double.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "locale/decimal/decimal.h"

namespace admintool {

// ---- Text ----

// Writes at most `width` characters and a terminator, and returns their count; 0, with nothing
// written, when the number cannot be shown. `places` 0 means as many as the number has. Places that
// do not fit are dropped without rounding, and an integer part that does not fit is written as in
// "1.2E11". There is no zero before the point (".5"), and NULL is "?".
size_t numtos2(const ap& a, char* text, unsigned width, unsigned places);
inline size_t numtos(const ap& a, char* text, unsigned width) { return numtos2(a, text, width, 0); }

// The same in whatever width it takes.
std::string NumToString(const ap& a, unsigned places = 0);

// Reads blanks, a sign, digits with at most one point, and an exponent, as far as they go.
// `*len_used` receives the characters taken: none, with the value zero, when there is no digit
// (but all of a blank text). NULL when the exponent overflows.
ap s_to_num(std::string_view text, unsigned max_prec, size_t* len_used = nullptr);
inline ap _s_to_num(std::string_view text, unsigned max_prec, size_t* len_used = nullptr) {
  return s_to_num(text, Base100Precision(max_prec), len_used);
}

// The whole text as a value of a NUMERIC(num_prec, num_scale) column, rounded to its scale; nothing
// when it is no number or too large. `max_prec` counts decimal digits.
std::optional<ap> stonum(std::string_view text, unsigned num_prec, unsigned num_scale,
                         unsigned max_prec);

// ---- Packed decimal: two digits a byte, and the sign in the last half-byte ----

constexpr size_t PackedSize(unsigned prec) { return prec / 2 + 1; }

// NULL for a bad sign, a bad digit, or fewer than PackedSize(prec) bytes.
ap pack_to_num(ByteView pack, unsigned prec, unsigned scale, unsigned max_prec);
inline ap _pack_to_num(ByteView pack, unsigned prec, unsigned scale, unsigned max_prec) {
  return pack_to_num(pack, prec, scale, Base100Precision(max_prec));
}

// Writes PackedSize(prec) bytes, dropping places beyond the scale; NULL is written as zero. False
// when high digits did not fit, or, with nothing written, when `pack` is too short.
[[nodiscard]] bool numtopack(const ap& num, MutableByteView pack, unsigned prec, unsigned scale);

// ---- Double ----

// The nearest double or its neighbour; a NaN for NULL.
double numtod(const ap& a);

// The 15 to 18 leading digits of the value, rounded so that 0.1 gives exactly 0.1. NULL for what is
// too large, infinite or not a number.
ap dtonum(double value, unsigned max_prec);
inline ap _dtonum(double value, unsigned max_prec) {
  return dtonum(value, Base100Precision(max_prec));
}

}  // namespace admintool
