// Comparing, hashing, classifying and case-mapping text, and stepping over its characters.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/text/char_stepper.h"
#include "locale/collation/implementation.h"

namespace admintool {

class UTLocale;

// A collation over one character set: a legacy one, which gives each byte a weight, or an ICU one
// (docs/collations.md). It is always usable, and a legacy one is cheap to make. Any number of
// threads may use it at once, but not while it is being set.
class UTCollation final : public CharStepper {
 public:
  // With a locale the operating system's collation, else "C"; ignoring case and accents.
  explicit UTCollation(const UTLocale* locale = nullptr);

  // ---- Choosing the collation ----

  void set_c_collation(const UTCollationTailoring& tailoring);
  void set_c_collation(a_case_sensitivity cases) { set_c_collation(UTCollationTailoring(cases)); }
  void set_c_collation(a_case_sensitivity cases, an_accent_sensitivity accents) {
    set_c_collation({cases, accents});
  }
  void set_os_collation(const UTCollationTailoring& tailoring);
  void set_os_collation(a_case_sensitivity cases) { set_os_collation(UTCollationTailoring(cases)); }
  void set_os_collation(a_case_sensitivity cases, an_accent_sensitivity accents) {
    set_os_collation({cases, accents});
  }

  // A legacy collation takes the tables `packed`; when that is null, a custom one its own and any
  // other those of the character set (see CollationInfo::get_packed_legacy_collation for the named
  // order). Only an ICU collation needs `locale`. It and `collation` must outlive this object.
  //
  // False, with nothing changed, when the character set is UTF-16 or not the one required. Also
  // false for an ICU collation that is in place but not as asked: one without a collator orders by
  // bytes, and quaternary punctuation makes case and accents count.
  bool do_set_collation(const UTLocale* locale, const CollationInfo* collation,
                        const CharsetInfo* charset, const a_packed_collation_order* packed,
                        const UTCollationTailoring& tailoring);

  const CollationInfo* collinfo() const { return coll_->collinfo(); }
  const CharsetInfo* charset() const { return coll_->charset(); }
  bool is_mbcs() const { return charset()->is_mbcs(); }
  a_case_sensitivity get_case_sensitivity() const { return coll_->get_case_sensitivity(); }
  an_accent_sensitivity get_accent_sensitivity() const { return coll_->get_accent_sensitivity(); }
  a_punctuation_sensitivity get_punctuation_sensitivity() const {
    return coll_->get_punctuation_sensitivity();
  }
  a_sort_type get_sort_type() const { return coll_->get_sort_type(); }
  // Whether ICU had to stand in another locale or sort type for the one asked for.
  bool from_default() const { return coll_->from_default(); }

  // ---- Characters. One that the end of the text cuts short counts as a character. ----

  uint8_t flags(uint8_t byte) const { return coll_->flags(byte); }  // see char_attribute
  unsigned nbytes_following(unsigned char lead) const override {
    return coll_->nbytes_following(lead);
  }
  unsigned nbytes_in_char(uint8_t lead) const { return 1 + nbytes_following(lead); }
  bool is_lead(uint8_t byte) const { return nbytes_following(byte) != 0; }

  // The first character, and what follows it. Both are empty for an empty text.
  std::string_view first_character(std::string_view text) const {
    return text.empty() ? text : text.substr(0, nbytes_in_char(text.front()));
  }
  std::string_view next_character(std::string_view text) const {
    return text.substr(first_character(text).size());
  }
  // Where the character begins that holds the byte before `offset`; 0 for an offset of 0.
  size_t prev_character(std::string_view text, size_t offset) const {
    return coll_->prev_character(text, offset);
  }
  size_t num_characters(std::string_view text) const;
  // Copies as much of the first character as fits, and returns the count of bytes.
  size_t copy_character(std::span<char> dest, std::string_view src) const {
    return first_character(src).copy(dest.data(), dest.size());
  }

  // The class of the first character, as far as possible by its first byte alone; an empty text is
  // of no class.
  bool is_alpha(std::string_view text) const { return HasFlag(text, char_attribute::kLetter); }
  bool is_digit(std::string_view text) const {
    return HasFlag(text, char_attribute::kDigit) ||
           (HasFlag(text, char_attribute::kMaybeDigit) && do_is_num(text));
  }
  bool is_alphanum(std::string_view text) const { return is_alpha(text) || is_digit(text); }
  bool is_space(std::string_view text) const {
    return HasFlag(text, char_attribute::kSpace) ||
           (HasFlag(text, char_attribute::kMaybeSpace) && do_is_space(text));
  }

  // The same by the whole character, where the collation knows more than its first byte tells.
  bool do_is_alpha(std::string_view text) const {
    return !text.empty() && coll_->do_is_alpha(text);
  }
  bool do_is_num(std::string_view text) const { return !text.empty() && coll_->do_is_num(text); }
  bool do_is_alphanum(std::string_view text) const { return do_is_alpha(text) || do_is_num(text); }
  bool do_is_space(std::string_view text) const {
    return !text.empty() && coll_->do_is_space(text);
  }

  // ---- Comparing: negative, 0 or positive as the first text sorts before, with or after ----

  int trancmp(std::string_view text1, std::string_view text2) const {
    return coll_->trancmp(text1, text2);
  }
  // At most `length` bytes of each.
  int tranncmp(std::string_view text1, std::string_view text2, size_t length) const {
    return trancmp(text1.substr(0, length), text2.substr(0, length));
  }
  int tranncmp(const char* text1, const char* text2, size_t length) const;
  // The streams are left anywhere. A legacy collation goes by their ends, whatever the lengths.
  int trancmp(UTIStream& input1, size_t length1, UTIStream& input2, size_t length2) const {
    return coll_->trancmp(input1, length1, input2, length2);
  }
  int trancmp(UTIStream& input1, UTIStream& input2) const {
    return trancmp(input1, kWholeStream, input2, kWholeStream);
  }
  // Compares the first characters and takes them off the texts.
  int compare_character(std::string_view& text1, std::string_view& text2) const;
  // Character by character. `match_end` receives how many bytes of `text` matched.
  bool is_prefix(std::string_view prefix, std::string_view text, size_t* match_end = nullptr) const;

  // ---- Case. The forms with a destination cut the result to it and return the bytes written. ----

  // The first character only.
  size_t char_tolower(std::span<char> dest, std::string_view src) const {
    return coll_->map_character(LetterCase::kLower, dest, first_character(src));
  }
  size_t char_toupper(std::span<char> dest, std::string_view src) const {
    return coll_->map_character(LetterCase::kUpper, dest, first_character(src));
  }
  // A terminator follows when there is room.
  size_t str_tolower(std::span<char> dest, std::string_view src) const {
    return MapText(LetterCase::kLower, dest, dest.size(), src);
  }
  size_t str_toupper(std::span<char> dest, std::string_view src) const {
    return MapText(LetterCase::kUpper, dest, dest.size(), src);
  }
  // Room is kept for the terminator.
  size_t str_tolower_nullterm(std::span<char> dest, std::string_view src) const {
    return MapText(LetterCase::kLower, dest, dest.size() - !dest.empty(), src);
  }
  size_t str_toupper_nullterm(std::span<char> dest, std::string_view src) const {
    return MapText(LetterCase::kUpper, dest, dest.size() - !dest.empty(), src);
  }
  size_t str_tolower(UTOStream& output, UTIStream& input) const {
    return coll_->map_stream(LetterCase::kLower, output, input);
  }
  size_t str_toupper(UTOStream& output, UTIStream& input) const {
    return coll_->map_stream(LetterCase::kUpper, output, input);
  }
  std::string str_tolower(std::string_view text) const { return Mapped(LetterCase::kLower, text); }
  std::string str_toupper(std::string_view text) const { return Mapped(LetterCase::kUpper, text); }
  bool case_translation_preserves_sort_order() const {
    return coll_->case_translation_preserves_sort_order();
  }

  // ---- Hashes ----

  // Texts that compare equal hash alike.
  uint32_t id_hash(std::string_view text) const { return coll_->id_hash(text); }
  // For histograms: a number made of `hash_bytes` weights that orders like the text, and a
  // terminated text for such a number, which is empty under ICU.
  double hist_hash(std::string_view text, size_t hash_bytes) const {
    return coll_->hist_hash(text, hash_bytes);
  }
  void hist_unhash(double hash, std::span<char> text, size_t hash_bytes) const {
    if (!text.empty()) coll_->hist_unhash(hash, text, hash_bytes);
  }

  // ---- Sort keys: bytes that order under memcmp as the texts do ----
  //
  // A key is cut to its buffer, and ends with a 0 when there is room. The result counts that 0.

  size_t suggested_sortkey_length(size_t source_length) const {
    return coll_->suggested_sortkey_length(source_length);
  }
  size_t sortkey_prefix(MutableByteView key, std::string_view src) const {
    return coll_->sortkey_prefix(key, src);
  }
  size_t sortkey_prefix(MutableByteView key, UTIStream& src, size_t length = kWholeStream) const {
    return coll_->sortkey_prefix(key, src, length);
  }
  // The key as an older release made it. A legacy collation does not look at `length`.
  size_t sortkey_prefix_compat(MutableByteView key, UTIStream& src,
                               size_t length = kWholeStream) const {
    return coll_->sortkey_prefix_compat(key, src, length);
  }
  // A key that bounds those of all texts that begin with the text of `key`.
  size_t sortkey_bound(a_sortkey_bound_type type, MutableByteView bound, ByteView key) const;

 private:
  bool HasFlag(std::string_view text, uint8_t flag) const {
    return !text.empty() && (flags(text.front()) & flag) != 0;
  }
  size_t MapText(LetterCase to, std::span<char> dest, size_t room, std::string_view src) const;
  std::string Mapped(LetterCase to, std::string_view text) const;

  std::unique_ptr<const UTCollationImplementationBase> coll_;
};

// The collation of the process: "C" until the library starts and sets the operating system's. It is
// built before ordinary globals and destroyed after them.
extern UTCollation OSCollation;

}  // namespace admintool
