/*
 * Holds one implementation object, legacy or ICU, and forwards to it whatever depends on the
 * collation. The constructor and the named setters go through do_set_collation, which checks the
 * request, builds the implementation and swaps it in. Counting and prefix matching step by the
 * length that a lead byte gives, while case mapping into a buffer and sort key bounds add the size
 * limits and closing zeros.
 */
#include "locale/collation/collation.h"

#include <algorithm>
#include <cstring>

#include "base/streams/memory_streams.h"
#include "locale/charset/ut_locale.h"
#include "locale/collation/icu_collation.h"
#include "locale/collation/legacy_collation.h"

namespace admintool {
namespace {

// No weight and no key byte is higher.
constexpr uint8_t kHighestKeyByte = 255;
constexpr size_t kUpperBoundSuffix = 2;

const a_packed_collation_order* DefaultOrder(const CollationInfo& collation,
                                             const CharsetInfo& charset) {
  return collation.custom() ? collation.get_packed_collation_for_custom_collation()
                            : charset.get_packed_collation();
}

}  // namespace

// `coll_` is null until a setter succeeds, and the other members use it unchecked, so the
// collation chosen here has to be accepted.
UTCollation::UTCollation(const UTLocale* locale) {
  if (locale != nullptr) {
    set_os_collation(CASE_INSENSITIVE);
  } else {
    set_c_collation(CASE_INSENSITIVE);
  }
}

// Both of these name a built-in legacy collation, each of which has a required character set.

void UTCollation::set_c_collation(const UTCollationTailoring& tailoring) {
  const CollationInfo* collation = UTLocale::GetCollationInfoFromLabel("C");
  do_set_collation(nullptr, collation, collation->required_charset(), nullptr, tailoring);
}

void UTCollation::set_os_collation(const UTCollationTailoring& tailoring) {
  const CollationInfo* collation = UTLocale::FindOSCollation();
  do_set_collation(nullptr, collation, collation->required_charset(), nullptr, tailoring);
}

bool UTCollation::do_set_collation(const UTLocale* locale, const CollationInfo* collation,
                                   const CharsetInfo* charset,
                                   const a_packed_collation_order* packed,
                                   const UTCollationTailoring& tailoring) {
  if (collation == nullptr || charset == nullptr || charset->get_packed_collation() == nullptr) {
    return false;
  }
  if (collation->is_legacy()) {
    if (charset != collation->required_charset()) return false;
    if (packed == nullptr) packed = DefaultOrder(*collation, *charset);
    coll_ = std::make_unique<LegacyCollation>(*collation, *charset, *packed, tailoring);
    return true;
  }
  if (locale == nullptr) return false;
  auto icu = std::make_unique<ICUCollation>(*locale, *collation, *charset, tailoring);
  const bool as_asked = icu->as_asked();
  // The new collation replaces the old one even when the result is false; only the earlier returns
  // leave `coll_` as it was.
  coll_ = std::move(icu);
  return as_asked;
}

size_t UTCollation::num_characters(std::string_view text) const {
  if (!is_mbcs()) return text.size();
  size_t count = 0;
  // The step may pass the end: UTF-8 E2 82 goes from 0 to 3 and counts as one character.
  for (size_t start = 0; start < text.size(); start += nbytes_in_char(text[start])) ++count;
  return count;
}

int UTCollation::tranncmp(const char* text1, const char* text2, size_t length) const {
  // strnlen stops at a terminator or at `length`, so neither text needs a terminator within that
  // range.
  return trancmp({text1, strnlen(text1, length)}, {text2, strnlen(text2, length)});
}

int UTCollation::compare_character(std::string_view& text1, std::string_view& text2) const {
  const std::string_view char1 = first_character(text1);
  const std::string_view char2 = first_character(text2);
  text1.remove_prefix(char1.size());
  text2.remove_prefix(char2.size());
  return coll_->compare_character(char1, char2);
}

bool UTCollation::is_prefix(std::string_view prefix, std::string_view text,
                            size_t* match_end) const {
  size_t matched = 0;
  bool same = true;
  for (std::string_view rest = text; same && !prefix.empty();) {
    same = !rest.empty() && compare_character(prefix, rest) == 0;
    // Set only after a match, so a failing character is left out: "ab" against "ac" gives 1 and
    // false. An empty prefix gives 0 and true.
    if (same) matched = text.size() - rest.size();
  }
  if (match_end != nullptr) *match_end = matched;
  return same;
}

size_t UTCollation::MapText(LetterCase to, std::span<char> dest, size_t room,
                            std::string_view src) const {
  const size_t length = coll_->map_text(to, dest.first(room), src);
  // `room` limits the text but `dest` the terminator, so a `room` one below the size always leaves
  // space for it.
  if (length < dest.size()) dest[length] = '\0';
  return length;
}

std::string UTCollation::Mapped(LetterCase to, std::string_view text) const {
  std::string mapped;
  mapped.reserve(text.size());
  UTBufIStream input(text);
  StringOStream output(mapped);
  coll_->map_stream(to, output, input);
  return mapped;
}

size_t UTCollation::sortkey_bound(a_sortkey_bound_type type, MutableByteView bound,
                                  ByteView key) const {
  // A closing 0 would end the bound there, so that it no longer covered the keys of longer texts.
  if (!key.empty() && key.back() == 0) key = key.first(key.size() - 1);
  const bool upper = type == UPPER_INCLUSIVE;
  if (upper) key = coll_->shared_key_part(key);

  // The suffix gets its space first and the key is cut to the rest. If 41 42 remains of the key,
  // an upper bound in 8 bytes is 41 42 FF FF 00, and in 3 bytes 41 FF FF without the 0.
  const size_t suffix = std::min(upper ? kUpperBoundSuffix : 1, bound.size());
  size_t length = std::min(key.size(), bound.size() - suffix);
  std::copy_n(key.begin(), length, bound.begin());
  if (upper) {
    std::fill_n(bound.begin() + length, suffix, kHighestKeyByte);
    length += suffix;
  }
  if (length < bound.size()) bound[length++] = 0;
  return length;
}

}  // namespace admintool
